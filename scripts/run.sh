#!/usr/bin/env bash
# Installs what is missing, builds and starts the operator program (or, with --updater first,
# the firmware upgrader).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup_deps.sh
bash scripts/build.sh
# "--updater" starts the firmware upgrader in place of the operator program.
if [[ "${1:-}" == "--updater" ]]; then
  shift
  exec build/bin/Tebrin200ZeqUpdater "$@"
fi
exec build/bin/Tebrin200Zeq "$@"

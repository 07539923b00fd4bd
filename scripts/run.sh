#!/usr/bin/env bash
# Installs what is missing, builds what it starts and starts the operator program (or, with
# --updater first, the firmware upgrader). It stays in the caller's folder, so a relative path
# among the arguments names the file the caller sees there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup_deps.sh"
# The two programs and the digest library the operator program loads; no tests.
bash "$root/scripts/build.sh" Tebrin200Zeq Tebrin200ZeqUpdater filedigest
# "--updater" starts the firmware upgrader in place of the operator program.
if [[ "${1:-}" == "--updater" ]]; then
  shift
  exec "$root/build/bin/Tebrin200ZeqUpdater" "$@"
fi
exec "$root/build/bin/Tebrin200Zeq" "$@"

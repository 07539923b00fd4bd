#!/usr/bin/env bash
# Installs what is missing, builds and starts the operator program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup_deps.sh
bash scripts/build.sh
exec build/bin/Tebrin200Zeq "$@"

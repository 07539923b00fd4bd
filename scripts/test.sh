#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite (GUI tests
# offscreen). TEBRIN_JOBS sets the number of build jobs and of tests run at once (default: every
# core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup_deps.sh"
bash "$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$root/build" --output-on-failure --parallel "${TEBRIN_JOBS:-$(nproc)}" --timeout 600

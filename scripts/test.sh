#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite (GUI tests
# offscreen). TEBRIN_JOBS sets the number of build jobs and of tests run at once (default: every
# core).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup_deps.sh"
bash "$root/scripts/build.sh"
export QT_QPA_PLATFORM=offscreen
# The tests make their own ports, program folders and adapter lists; those of a manual session
# in this shell must not leak into them.
unset TEBRIN_SERIALCOMM TEBRIN_PROGRAM_DIR TEBRIN_FTDI_DEVICES
ctest --test-dir "$root/build" --output-on-failure --parallel "${TEBRIN_JOBS:-$(nproc)}" --timeout 600

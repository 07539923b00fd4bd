#!/usr/bin/env bash
# Installs what is missing, builds what it starts and starts the operator program (or, with
# --updater first, the firmware upgrader; with --sim first, four simulated programmers to try the
# program against). It stays in the caller's folder, so a relative path among the arguments names
# the file the caller sees there.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup_deps.sh"
# "--sim" serves simulated programmers on pseudo-terminals until Ctrl-C; the arguments after it go
# to the simulator (--fault 3:..., --channels N). It prints the line that points the program at them.
if [[ "${1:-}" == "--sim" ]]; then
  shift
  bash "$root/scripts/build.sh" tebrin_progsim
  # It ends with Ctrl-C or a signal only, so it may also run as a background job.
  exec "$root/build/bin/tebrin_progsim" --channels 4 --ignore-stdin "$@"
fi
# The two programs and the digest library the operator program loads; no tests.
bash "$root/scripts/build.sh" Tebrin200Zeq Tebrin200ZeqUpdater filedigest
# "--updater" starts the firmware upgrader in place of the operator program.
if [[ "${1:-}" == "--updater" ]]; then
  shift
  exec "$root/build/bin/Tebrin200ZeqUpdater" "$@"
fi
exec "$root/build/bin/Tebrin200Zeq" "$@"

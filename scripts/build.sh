#!/usr/bin/env bash
# Configures and builds into build/ of the repository (Ninja), whatever folder it is run from.
#   scripts/build.sh [target...]   builds the named targets, or everything when none is named.
# TEBRIN_JOBS sets the number of build jobs (default: every core); TEBRIN_WERROR=ON turns compiler
# warnings into errors (default OFF).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${TEBRIN_JOBS:-$(nproc)}
if [[ ! $jobs =~ ^[1-9][0-9]*$ ]]; then
  echo "TEBRIN_JOBS must be a whole number of jobs, 1 or more (it is '$jobs')" >&2
  exit 2
fi
werror=${TEBRIN_WERROR:-OFF}
if [[ $werror != ON && $werror != OFF ]]; then
  echo "TEBRIN_WERROR must be ON or OFF (it is '$werror')" >&2
  exit 2
fi
targets=()
for t in "$@"; do
  targets+=(--target "$t")
done
cmake -S "$root" -B "$root/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTEBRIN_WERROR="$werror" >/dev/null
cmake --build "$root/build" --parallel "$jobs" "${targets[@]}"

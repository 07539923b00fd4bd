#!/usr/bin/env bash
# Saves and shows what a fuzz run found (called by fuzz.sh after each run).
#   scripts/fuzz_findings.sh <target> <artifacts folder> <reproducer folder>
# Every crash, leak, time-out or out-of-memory input libFuzzer left in the artifacts folder is
# copied into the reproducer folder (made only then), and its bytes are printed in base64 with
# the command that writes them back: CI builds in a clone it throws away, and libFuzzer itself
# prints an input only when it is short, so its log is the one place a finding survives. The
# exit status is 1 when something was found, 0 otherwise.
set -euo pipefail

if (($# != 3)); then
  echo "usage: $0 <target> <artifacts folder> <reproducer folder>" >&2
  exit 2
fi
target=$1
artifacts=$2
saved=$3

found=0
for f in "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-*; do
  [[ -f $f ]] || continue
  name=$(basename "$f")
  mkdir -p "$saved"
  [[ -e $saved/$name ]] || cp "$f" "$saved/$name"
  echo "reproducer saved: $saved/$name ($(stat -c %s "$f") bytes); to write it elsewhere:"
  echo "base64 -d > $name <<'END-OF-INPUT'"
  base64 -w 76 "$f"
  echo "END-OF-INPUT"
  found=1
done
((found)) && echo "findings for $target: see $saved/"
exit "$found"

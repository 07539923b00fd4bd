#!/usr/bin/env bash
# scripts/fuzz_findings.sh <script>: a fuzz run's findings are saved and printed whole, so that
# a finding of CI's throw-away clone can be written back from its log; a run that found nothing
# saves nothing and makes no folder.
set -euo pipefail
script=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/tebrin-findings-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# Nothing found.
mkdir -p "$work/art"
status=0
out=$(bash "$script" hex "$work/art" "$work/saved") || status=$?
((status == 0)) || fail "no findings gave status $status: $out"
[[ ! -e $work/saved ]] || fail "no findings made $work/saved"
[[ -z $out ]] || fail "no findings printed: $out"

# A crash longer than libFuzzer prints itself (256 bytes) with every byte value, and a leak.
head -c 1000 /dev/urandom >"$work/art/crash-0123abcd"
printf '\0\n\xff' >"$work/art/leak-77"
cp "$work/art/crash-0123abcd" "$work/crash.expected"
status=0
out=$(bash "$script" hex "$work/art" "$work/saved") || status=$?
((status == 1)) || fail "findings gave status $status, not 1: $out"
cmp -s "$work/saved/crash-0123abcd" "$work/crash.expected" || fail "the crash input was not saved whole"
cmp -s "$work/saved/leak-77" "$work/art/leak-77" || fail "the leak input was not saved whole"
# Each printed input, run as the log gives it, writes back the same bytes.
for name in crash-0123abcd leak-77; do
  recipe=$(printf '%s\n' "$out" | sed -n "/^base64 -d > $name <<'END-OF-INPUT'\$/,/^END-OF-INPUT\$/p")
  [[ -n $recipe ]] || fail "$name was not printed:
$out"
  (cd "$work" && mkdir -p back && cd back && bash -c "$recipe")
  cmp -s "$work/back/$name" "$work/art/$name" || fail "$name as printed is not the input"
done
echo "ok"

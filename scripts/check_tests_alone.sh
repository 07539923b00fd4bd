#!/usr/bin/env bash
# Runs every function of every Qt Test program (window and end-to-end tests) alone, then all of
# a program's functions in reverse order, and every GoogleTest program shuffled three times; lists
# what fails. A test that passes only after another has run leans on state that the other left.
# Also reports files that the run left in the source or build tree (the renderings that the
# window tests make for a look, in build/screenshots, are meant to be there).
# Usage: check_tests_alone.sh [build dir] [name regex]   (TEBRIN_JOBS runs at once, default 4)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
filter=${2:-.}
jobs=${TEBRIN_JOBS:-4}
export QT_QPA_PLATFORM=offscreen
unset TEBRIN_SERIALCOMM TEBRIN_PROGRAM_DIR TEBRIN_FTDI_DEVICES
out=$(mktemp -d)
stamp="$out/stamp"
touch "$stamp"
sleep 1
(cd "$root" && git status --porcelain --untracked-files=all) >"$out/status.before"

qt_tests=$(cd "$root/tests" && ls gui/*_test.cpp e2e/*_test.cpp 2>/dev/null | xargs -n1 basename | sed 's/\.cpp$//' | grep -E "$filter")
gtests=$(for b in "$build"/tests/*_test; do
             n=$(basename "$b")
             echo "$qt_tests" | grep -qx "$n" && continue
             [ -x "$b" ] && "$b" --gtest_list_tests >/dev/null 2>&1 && echo "$n"
         done | grep -E "$filter")

jobs_file="$out/jobs"
: >"$jobs_file"
for t in $qt_tests; do
    bin="$build/tests/$t"
    [ -x "$bin" ] || continue
    fns=$("$bin" -functions 2>/dev/null | sed 's/()$//')
    for f in $fns; do
        echo "$t alone:$f $bin $f" >>"$jobs_file"
    done
    # shellcheck disable=SC2086
    echo "$t reverse $bin $(echo $fns | tr ' ' '\n' | tac | xargs)" >>"$jobs_file"
done
for t in $gtests; do
    bin="$build/tests/$t"
    [ -x "$bin" ] || continue
    echo "$t shuffled $bin --gtest_shuffle --gtest_repeat=3" >>"$jobs_file"
done

run_one() {
    local name=$1 how=$2 bin=$3
    shift 3
    local log="$OUT/$name.${how//[^A-Za-z0-9_]/_}.log"
    # Each run in its own folder: a test that writes where it stands is caught below.
    local cwd
    cwd=$(mktemp -d)
    (cd "$cwd" && timeout -k 10 280 "$bin" "$@") >"$log" 2>&1
    local rc=$?
    rmdir "$cwd" 2>/dev/null || echo "LEFT FILES in its working folder: $name $how" >>"$log"
    if [ $rc -ne 0 ] || grep -q '^LEFT FILES' "$log"; then
        echo "FAIL ($rc) $name $how  [$log]"
    else
        echo "ok   $name $how"
    fi
}
export -f run_one
export OUT="$out"
xargs -P "$jobs" -L1 bash -c 'run_one "$@"' _ <"$jobs_file" | tee "$out/summary"

echo
echo "Failed:"
grep '^FAIL' "$out/summary" || echo "  none"
echo "Written into the source or build tree during the run:"
left=$( (cd "$root" && git status --porcelain --untracked-files=all | diff "$out/status.before" - | sed -n 's/^> /  /p');
        find "$build" -newer "$stamp" \( -name Log -o -name '*.log' -o -name ResDW.Txt -o -name '*.png' -o -name '*.TVK' -o -name '*.bin' \) \
             -not -path '*/Testing/*' -not -path "$build/screenshots/*" 2>/dev/null | sed 's/^/  /')
[ -n "$left" ] && echo "$left" || echo "  nothing"
echo "Logs: $out"

#!/usr/bin/env bash
# Fuzzes one parser with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer.
#   scripts/fuzz.sh <target> <seconds> [extra libFuzzer flags...]
# <target> is the name of fuzz/<target>_fuzz.cpp (hex, srec, bin, eep, ...). The whole project
# is configured with clang in build-fuzz/ (-DTEBRIN_FUZZ=ON); the run works on a copy of the
# seed corpus in build-fuzz/corpus/<target>/ (kept between runs), prints libFuzzer's final
# statistics and copies every crash, leak or time-out input into fuzz/crashes/<target>/, where
# the ordinary build replays it as a test.
set -euo pipefail

if (($# < 2)); then
  echo "usage: $0 <target> <seconds> [libFuzzer flags...]" >&2
  exit 2
fi
target=$1
seconds=$2
shift 2
root=$(cd "$(dirname "$0")/.." && pwd)
src=$root/fuzz/${target}_fuzz.cpp
if [[ ! -f $src ]]; then
  echo "no fuzz target $target (missing $src)" >&2
  exit 2
fi

# clang and its libFuzzer runtime, from Debian, only when missing.
runtime_present() {
  # Older LLVM names the file after the architecture, newer LLVM keeps it in a folder per target.
  compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-$(uname -m).a" >/dev/null ||
    compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/$(uname -m)-*/libclang_rt.fuzzer.a" >/dev/null
}
if ! command -v clang++ >/dev/null || ! runtime_present; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get update -qq
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends clang
  # Debian 12 keeps the sanitizer and libFuzzer runtimes in their own package.
  runtime_present || $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "libclang-rt-$(clang++ -dumpversion | cut -d. -f1)-dev"
  if ! runtime_present; then
    echo "clang's libFuzzer runtime is missing after the install" >&2
    exit 1
  fi
fi

build=$root/build-fuzz
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTEBRIN_FUZZ=ON -DBUILD_TESTING=OFF -DTEBRIN_BENCH=OFF >/dev/null
fi
cmake --build "$build" --target "${target}_fuzz" -j"${FUZZ_JOBS:-4}"

work=$build/corpus/$target
artifacts=$build/artifacts/$target
mkdir -p "$work" "$artifacts" "$root/fuzz/crashes/$target"
[[ -d $root/fuzz/corpus/$target ]] && cp -n "$root/fuzz/corpus/$target"/* "$work"/ 2>/dev/null || true
# The targets write their input to a scratch file per run (each process its own folder); a
# memory file system keeps that, and the project writer's flush to disk, off the disk.
if [[ -z ${TMPDIR:-} ]]; then
  if [[ -d /dev/shm && -w /dev/shm ]]; then TMPDIR=/dev/shm; else TMPDIR=/tmp; fi
fi
export TMPDIR
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
dict=()
[[ -f $root/fuzz/$target.dict ]] && dict=(-dict="$root/fuzz/$target.dict")
# CPU time of the fuzzer itself, the figure that counts on a shared machine.
timer=()
[[ -x /usr/bin/time ]] && timer=(/usr/bin/time -f "cpu seconds of the run: user %U, system %S, wall %e")
status=0
"${timer[@]}" "$build/fuzz/${target}_fuzz" "$work" -max_total_time="$seconds" -print_final_stats=1 \
  -max_len="${FUZZ_MAX_LEN:-8192}" -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="$artifacts/" "${dict[@]}" "$@" || status=$?

found=0
for f in "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-*; do
  [[ -e $f ]] || continue
  cp -n "$f" "$root/fuzz/crashes/$target/"
  echo "reproducer saved: fuzz/crashes/$target/$(basename "$f")"
  found=1
done
((found)) && echo "findings for $target: see fuzz/crashes/$target/"
exit $status

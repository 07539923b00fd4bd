#!/usr/bin/env bash
# Fuzzes parsers with libFuzzer under AddressSanitizer and UndefinedBehaviorSanitizer.
#   scripts/fuzz.sh <target>|all <seconds> [extra libFuzzer flags...]
# <target> is the name of fuzz/<target>_fuzz.cpp (hex, srec, bin, eep, ...); "all" builds every
# target and fuzzes each in turn for <seconds> (what CI does). The whole project is configured
# with clang in build-fuzz/ (-DTEBRIN_FUZZ=ON, TEBRIN_WERROR from the environment); each run
# works on a copy of the seed corpus in build-fuzz/corpus/<target>/ (kept between runs), prints
# libFuzzer's final statistics, copies every crash, leak or time-out input into
# fuzz/crashes/<target>/, where the ordinary build replays it as a test, and prints its bytes
# (scripts/fuzz_findings.sh). The exit status is non-zero when the build fails or any run found
# something.
set -euo pipefail

if (($# < 2)); then
  echo "usage: $0 <target>|all <seconds> [libFuzzer flags...]" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
targets=()
if [[ $1 == all ]]; then
  for src in "$root"/fuzz/*_fuzz.cpp; do
    name=$(basename "$src" _fuzz.cpp)
    targets+=("$name")
  done
else
  if [[ ! -f $root/fuzz/${1}_fuzz.cpp ]]; then
    echo "no fuzz target $1 (missing $root/fuzz/${1}_fuzz.cpp)" >&2
    exit 2
  fi
  targets=("$1")
fi
seconds=$2
shift 2
if [[ ! $seconds =~ ^[1-9][0-9]*$ ]]; then
  echo "the number of seconds must be a whole number, 1 or more (it is '$seconds')" >&2
  exit 2
fi
werror=${TEBRIN_WERROR:-OFF}
if [[ $werror != ON && $werror != OFF ]]; then
  echo "TEBRIN_WERROR must be ON or OFF (it is '$werror')" >&2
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
# Configured every time (quick when nothing changed), so that the options below always hold.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DTEBRIN_WERROR="$werror" \
  -DTEBRIN_FUZZ=ON -DBUILD_TESTING=OFF -DTEBRIN_BENCH=OFF >/dev/null
build_targets=()
for t in "${targets[@]}"; do
  build_targets+=(--target "${t}_fuzz")
done
cmake --build "$build" "${build_targets[@]}" -j"${FUZZ_JOBS:-${TEBRIN_JOBS:-4}}"

# The targets write their input to a scratch file per run (each process its own folder); a
# memory file system keeps that, and the project writer's flush to disk, off the disk.
if [[ -z ${TMPDIR:-} ]]; then
  if [[ -d /dev/shm && -w /dev/shm ]]; then TMPDIR=/dev/shm; else TMPDIR=/tmp; fi
fi
export TMPDIR
export ASAN_OPTIONS=${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export QT_QPA_PLATFORM=offscreen
# CPU time of the fuzzer itself, the figure that counts on a shared machine.
timer=()
[[ -x /usr/bin/time ]] && timer=(/usr/bin/time -f "cpu seconds of the run: user %U, system %S, wall %e")

failed=()
for target in "${targets[@]}"; do
  work=$build/corpus/$target
  artifacts=$build/artifacts/$target
  mkdir -p "$work" "$artifacts"
  # What an earlier run found is saved already; only this run's findings are reported.
  rm -f "$artifacts"/crash-* "$artifacts"/leak-* "$artifacts"/timeout-* "$artifacts"/oom-*
  [[ -d $root/fuzz/corpus/$target ]] && cp -n "$root/fuzz/corpus/$target"/* "$work"/ 2>/dev/null || true
  dict=()
  [[ -f $root/fuzz/$target.dict ]] && dict=(-dict="$root/fuzz/$target.dict")
  ((${#targets[@]} > 1)) && echo "== fuzzing $target for $seconds s"
  status=0
  "${timer[@]}" "$build/fuzz/${target}_fuzz" "$work" -max_total_time="$seconds" -print_final_stats=1 \
    -max_len="${FUZZ_MAX_LEN:-8192}" -timeout=10 -rss_limit_mb=4096 \
    -artifact_prefix="$artifacts/" "${dict[@]}" "$@" || status=$?

  # A finding fails the run even where libFuzzer's own status would not say so.
  bash "$root/scripts/fuzz_findings.sh" "$target" "$artifacts" "$root/fuzz/crashes/$target" || ((status)) || status=1
  ((status == 0)) || failed+=("$target (status $status)")
done
if ((${#failed[@]})); then
  echo "fuzzing failed: ${failed[*]}" >&2
  exit 1
fi

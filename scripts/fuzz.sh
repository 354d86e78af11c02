#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for a bounded time on its seed
# corpus in fuzz/corpus/<target>/, with the dictionary fuzz/store.dict.
#
# Usage: scripts/fuzz.sh [BUILD_DIR]       (default: build/fuzz)
#   VZ_FUZZ_SECONDS  seconds per target (default 20: the four targets take
#                    under a minute and a half in all, besides the build)
#
# New inputs the fuzzer finds go to BUILD_DIR/corpus/<target>/, never into
# the checked-in seeds. Exits non-zero when a target crashes, leaks, times
# out or fails one of its checks, or overruns its time by more than half a
# minute; the input that did it is kept in BUILD_DIR/artifacts/ and named in
# the output.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build/fuzz}"
seconds="${VZ_FUZZ_SECONDS:-20}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz: VZ_FUZZ_SECONDS must be a positive whole number of seconds" >&2
  exit 2
fi
jobs="$(nproc)"
targets=(store_read_fuzz annotations_fuzz client_reply_fuzz store_splice_fuzz)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is missing; run scripts/setup.sh first" >&2
  exit 1
fi

echo "fuzz: configuring $build"
CC=clang CXX=clang++ cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVZ_BUILD_FUZZ=ON -DVZ_BUILD_TESTS=OFF "-DVZ_SANITIZE=address;undefined" -DVZ_WERROR=ON \
  >/dev/null
echo "fuzz: building ${targets[*]}"
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p "$build/artifacts"
failed=()
for target in "${targets[@]}"; do
  seeds="$here/fuzz/corpus/${target%_fuzz}"
  work="$build/corpus/${target%_fuzz}"
  mkdir -p "$work"
  echo "fuzz: $target for ${seconds}s on $seeds"
  # The first folder receives what the fuzzer finds; the seeds are only read.
  # libFuzzer checks its time between inputs; the outer bound catches a
  # target that stops returning (an input is killed after 10 s by -timeout).
  if timeout --kill-after=5 "$((seconds + 30))" \
       "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -dict="$here/fuzz/store.dict" -print_final_stats=1 \
       -artifact_prefix="$build/artifacts/$target-" "$work" "$seeds" \
       >"$build/$target.log" 2>&1; then
    grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb)' "$build/$target.log" |
      sed "s/^/fuzz: $target: /" || true
  else
    echo "fuzz: $target FAILED; last lines of $build/$target.log:"
    tail -n 40 "$build/$target.log"
    failed+=("$target")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failures in ${failed[*]}; inputs in $build/artifacts/"
  exit 1
fi
echo "fuzz: all targets passed"

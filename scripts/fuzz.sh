#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them all at once, each on its seed
# corpus in fuzz/corpus/<name>/ with its dictionary fuzz/<name>.dict (or
# fuzz/store.dict for the JSON inputs).
#
# Usage: scripts/fuzz.sh [BUILD_DIR]                     short runs, as CI does
#        scripts/fuzz.sh --campaign SECONDS [BUILD_DIR]  a campaign
#   BUILD_DIR          default build/fuzz
#   VZ_FUZZ_SECONDS    seconds per target of a short run (default 20)
#   VZ_FUZZ_PARALLEL   targets running at once (default: the number of cores,
#                      at most 12 for a campaign)
#   VZ_FUZZ_TARGETS    names of the targets to run (default: all)
#
# A short run keeps what the fuzzer finds in BUILD_DIR/corpus/<name>/, never
# in the checked-in seeds. A campaign does the same for SECONDS per target,
# so its corpora grow from one campaign to the next, and then writes the
# table of runs, runs per second and crashes per target, with the commit it
# ran at, to fuzz/REPORT.md. Either exits non-zero when a target crashes,
# leaks, times out or fails one of its checks, or overruns its time by more
# than half a minute; the input that did it is kept in BUILD_DIR/artifacts/
# and named in the output.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
campaign=""
if [ "${1:-}" = "--campaign" ]; then
  campaign="${2:-}"
  if ! [[ "$campaign" =~ ^[1-9][0-9]*$ ]]; then
    echo "fuzz: --campaign needs a positive whole number of seconds" >&2
    exit 2
  fi
  shift 2
fi
build="${1:-$here/build/fuzz}"
seconds="${campaign:-${VZ_FUZZ_SECONDS:-20}}"
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz: VZ_FUZZ_SECONDS must be a positive whole number of seconds" >&2
  exit 2
fi
jobs="$(nproc)"
parallel="${VZ_FUZZ_PARALLEL:-$jobs}"
[ -n "$campaign" ] && [ -z "${VZ_FUZZ_PARALLEL:-}" ] && [ "$parallel" -gt 12 ] && parallel=12
all_targets=(store_read_fuzz annotations_fuzz client_reply_fuzz service_data_fuzz
             service_request_fuzz html_reader_fuzz html_instructions_fuzz html_file_ops_fuzz
             anchors_fuzz settings_fuzz credentials_fuzz command_line_fuzz)
read -r -a targets <<<"${VZ_FUZZ_TARGETS:-${all_targets[*]}}"

# Longest input per target: documents and request sequences stay small enough
# that a run takes well under a millisecond, which a campaign of ten million
# runs needs; JSON inputs may be larger.
max_len() {
  case "$1" in
    html_*|anchors_fuzz) echo 1024 ;;
    service_request_fuzz|settings_fuzz|command_line_fuzz|credentials_fuzz) echo 1024 ;;
    *) echo 4096 ;;
  esac
}
dict_for() {
  local own="$here/fuzz/${1%_fuzz}.dict"
  case "$1" in
    html_*|anchors_fuzz) own="$here/fuzz/html.dict" ;;
  esac
  if [ -f "$own" ]; then echo "$own"; else echo "$here/fuzz/store.dict"; fi
}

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

# Allocation stacks of two frames: a run spends much of its time recording
# them otherwise. A crash input is replayed with the defaults for a full
# report.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:malloc_context_size=2}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
mkdir -p "$build/artifacts" "$build/logs"
rm -f "$build"/logs/*.log "$build"/logs/*.rc

# Runs one target in the background; its log and exit status go to logs/.
run_target() {
  local target="$1" name="${1%_fuzz}"
  local seeds="$here/fuzz/corpus/$name" work="$build/corpus/$name"
  mkdir -p "$work" "$seeds"
  # The first folder receives what the fuzzer finds; the seeds are only
  # read. libFuzzer checks its time between inputs; the outer bound catches
  # a target that stops returning (an input is killed after 10 s by -timeout).
  local rc=0
  timeout --kill-after=5 "$((seconds + 30))" \
    "$build/fuzz/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(max_len "$target")" -dict="$(dict_for "$target")" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" "$work" "$seeds" \
    >"$build/logs/$target.log" 2>&1 || rc=$?
  echo "$rc" >"$build/logs/$target.rc"
}

started="$(date +%s)"
echo "fuzz: ${#targets[@]} targets for ${seconds}s each, $parallel at a time"
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_target "$target" &
  running=$((running + 1))
done
wait || true
elapsed=$(($(date +%s) - started))

stat_of() {
  grep -E "^stat::$2:" "$build/logs/$1.log" | tail -n 1 | awk '{print $2}' || true
}
failed=()
rows=()
for target in "${targets[@]}"; do
  rc="$(cat "$build/logs/$target.rc" 2>/dev/null || echo 1)"
  runs="$(stat_of "$target" number_of_executed_units)"
  rss="$(stat_of "$target" peak_rss_mb)"
  runs="${runs:-0}"
  crashes=0
  if [ "$rc" != 0 ]; then
    crashes=1
    failed+=("$target")
    echo "fuzz: $target FAILED (exit $rc); last lines of $build/logs/$target.log:"
    tail -n 40 "$build/logs/$target.log"
  else
    echo "fuzz: $target: $runs runs, peak RSS ${rss:-?} MB"
  fi
  rows+=("| \`$target\` | $runs | $((runs / seconds)) | ${rss:-?} | $crashes |")
done

if [ -n "$campaign" ]; then
  commit="$(git -C "$here" rev-parse --short HEAD)"
  git -C "$here" diff --quiet HEAD -- src service sample-host fuzz ':!fuzz/REPORT.md' ||
    commit="$commit (with uncommitted changes)"
  {
    echo "# Fuzzing campaign"
    echo
    echo "Written by \`scripts/fuzz.sh --campaign $seconds\` on $(date -u +%Y-%m-%d) at commit"
    echo "\`$commit\`: every target ran for ${seconds} s, $parallel at a time, one process"
    echo "each, built with AddressSanitizer and UndefinedBehaviorSanitizer (${elapsed} s in all"
    echo "on $(nproc) cores). Runs per second are runs over the target's ${seconds} s; a crash"
    echo "(failed check, sanitizer report, leak, timeout) ends a target's run, so a target"
    echo "counts at most one. The corpora grown are in \`build/fuzz/corpus/<target>/\`."
    echo
    echo "| target | runs | runs/s | peak RSS (MB) | crashes |"
    echo "|---|---:|---:|---:|---:|"
    printf '%s\n' "${rows[@]}"
  } >"$here/fuzz/REPORT.md"
  echo "fuzz: wrote $here/fuzz/REPORT.md"
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failures in ${failed[*]}; inputs in $build/artifacts/"
  exit 1
fi
echo "fuzz: all targets passed"

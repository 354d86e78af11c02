#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang and runs them all at once,
# each on its seed corpus in fuzz/corpus/<name>/ with its dictionary
# fuzz/<name>.dict (fuzz/html.dict for documents, fuzz/store.dict for the
# JSON inputs).
#
# Usage: scripts/fuzz.sh [BUILD_DIR]                     short runs, as CI does
#        scripts/fuzz.sh --campaign SECONDS [BUILD_DIR]  a campaign
#   BUILD_DIR          default build/fuzz
#   VZ_FUZZ_SECONDS    seconds per target of a short run (default 20)
#   VZ_FUZZ_PARALLEL   processes running at once (default: the number of
#                      cores; for a campaign at most 12)
#   VZ_FUZZ_TARGETS    names of the targets to run (default: all)
#
# Short runs are built with AddressSanitizer and UndefinedBehaviorSanitizer
# and keep what the fuzzer finds in BUILD_DIR/corpus/<name>/, never in the
# checked-in seeds.
#
# A campaign runs every target until it has made 10,000,000 runs or SECONDS
# have passed. For speed it runs a build with UndefinedBehaviorSanitizer
# only (BUILD_DIR-campaign; AddressSanitizer makes these targets three times
# slower), in as many processes per target as the target's speed needs
# (see `workers`), all sharing the target's corpus in BUILD_DIR/corpus/<name>/
# so that the corpora grow from one campaign to the next. Afterwards every
# input of every corpus is run once more under the AddressSanitizer build.
# It writes the table of runs, runs per second and crashes per target, with
# the commit it ran at, to fuzz/REPORT.md.
#
# Either exits non-zero when a target crashes, leaks, times out or fails one
# of its checks, or overruns its time by more than half a minute; the input
# that did it is kept in BUILD_DIR/artifacts/ and named in the output.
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
if [ -n "$campaign" ] && [ -z "${VZ_FUZZ_PARALLEL:-}" ] && [ "$parallel" -gt 12 ]; then
  parallel=12
fi
campaign_runs=10000000
all_targets=(store_read_fuzz annotations_fuzz client_reply_fuzz store_splice_fuzz service_data_fuzz
             service_request_fuzz html_reader_fuzz html_instructions_fuzz html_file_ops_fuzz
             anchors_fuzz settings_fuzz credentials_fuzz command_line_fuzz bus_arguments_fuzz)
read -r -a targets <<<"${VZ_FUZZ_TARGETS:-${all_targets[*]}}"

# Longest input per target: documents and request sequences stay small, so
# that a run takes a fraction of a millisecond; JSON inputs may be larger.
max_len() {
  case "$1" in
    html_instructions_fuzz) echo 512 ;;
    html_*|anchors_fuzz) echo 384 ;;
    service_request_fuzz|settings_fuzz|command_line_fuzz|credentials_fuzz) echo 1024 ;;
    bus_arguments_fuzz) echo 1024 ;;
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
# Processes per target in a campaign, from the targets' speeds on 12 busy
# cores (the HTML targets parse each document several times; the service's
# requests run on a fresh copy of its state): enough that each reaches ten
# million runs in about 25 minutes. A target of one process stops at ten
# million runs and frees its core; the processes of a target of several run
# until the time is up, the later ones started, slowest target first, as
# cores free up.
workers() {
  case "$1" in
    html_file_ops_fuzz) echo 4 ;;
    html_reader_fuzz|anchors_fuzz) echo 3 ;;
    html_instructions_fuzz|service_request_fuzz) echo 2 ;;
    *) echo 1 ;;
  esac
}
extra_processes=("html_file_ops_fuzz 2" "anchors_fuzz 2" "html_reader_fuzz 2"
                 "html_file_ops_fuzz 3" "anchors_fuzz 3" "html_reader_fuzz 3"
                 "html_instructions_fuzz 2" "service_request_fuzz 2" "html_file_ops_fuzz 4")

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ is missing; run scripts/setup.sh first" >&2
  exit 1
fi

# configure_and_build DIR SANITIZERS
configure_and_build() {
  echo "fuzz: configuring $1"
  CC=clang CXX=clang++ cmake -S "$here" -B "$1" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVZ_BUILD_FUZZ=ON -DVZ_BUILD_TESTS=OFF "-DVZ_SANITIZE=$2" -DVZ_WERROR=ON >/dev/null
  echo "fuzz: building ${targets[*]} in $1"
  cmake --build "$1" -j "$jobs" --target "${targets[@]}"
}
configure_and_build "$build" "address;undefined"
runner="$build"
if [ -n "$campaign" ]; then
  runner="$build-campaign"
  configure_and_build "$runner" "undefined"
fi

# Allocation stacks of two frames: a run spends much of its time recording
# them otherwise. A crash input is replayed with the defaults for a full
# report.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:malloc_context_size=2}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
logs="$build/logs"
mkdir -p "$build/artifacts" "$logs"
rm -f "$logs"/*.log "$logs"/*.rc "$logs"/*.time

started="$(date +%s)"
deadline=$((started + seconds))

# run_process TARGET N: the target's Nth process, in the background of the
# pool; its log, exit status and start and end times go to logs/.
run_process() {
  local target="$1" n="$2" name="${1%_fuzz}"
  local seeds="$here/fuzz/corpus/$name" work="$build/corpus/$name"
  local tag="$target.$n" left=$((deadline - $(date +%s)))
  mkdir -p "$work" "$seeds"
  [ "$left" -lt 1 ] && left=1
  local limits=(-max_total_time="$left")
  if [ -n "$campaign" ] && [ "$(workers "$target")" = 1 ]; then limits+=(-runs="$campaign_runs"); fi
  # The first folder receives what the fuzzer finds; the seeds are only
  # read. libFuzzer checks its time between inputs; the outer bound catches
  # a target that stops returning (an input is killed after 10 s by -timeout).
  local rc=0 begin
  begin="$(date +%s)"
  timeout --kill-after=5 "$((left + 30))" \
    "$runner/fuzz/$target" "${limits[@]}" -timeout=10 -rss_limit_mb=2048 \
    -max_len="$(max_len "$target")" -dict="$(dict_for "$target")" -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target-" "$work" "$seeds" \
    >"$logs/$tag.log" 2>&1 || rc=$?
  echo "$rc" >"$logs/$tag.rc"
  echo "$begin $(date +%s)" >"$logs/$tag.time"
}

# The queue: one process of every target first, then the further processes
# of the slower ones, which start as the faster targets finish.
queue=()
for target in "${targets[@]}"; do queue+=("$target 1"); done
if [ -n "$campaign" ]; then
  for entry in "${extra_processes[@]}"; do
    for target in "${targets[@]}"; do
      [ "${entry% *}" = "$target" ] && queue+=("$entry")
    done
  done
fi
echo "fuzz: ${#targets[@]} targets in ${#queue[@]} processes, $parallel at a time, for at most ${seconds}s"
running=0
for entry in "${queue[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  [ "$(date +%s)" -ge "$deadline" ] && break
  # shellcheck disable=SC2086
  run_process $entry &
  running=$((running + 1))
done
wait || true
elapsed=$(($(date +%s) - started))

failed=()
rows=()
for target in "${targets[@]}"; do
  runs=0 busy=0 processes=0 crashes=0 rss=0
  for log in "$logs/$target".*.log; do
    [ -f "$log" ] || continue
    tag="${log%.log}"
    processes=$((processes + 1))
    got="$(grep -E '^stat::number_of_executed_units:' "$log" | awk '{print $2}' | tail -n 1)"
    peak="$(grep -E '^stat::peak_rss_mb:' "$log" | awk '{print $2}' | tail -n 1)"
    runs=$((runs + ${got:-0}))
    [ "${peak:-0}" -gt "$rss" ] && rss="${peak:-0}"
    read -r begin end <"$tag.time"
    busy=$((busy + end - begin))
    if [ "$(cat "$tag.rc")" != 0 ]; then
      crashes=$((crashes + 1))
      echo "fuzz: $target FAILED (exit $(cat "$tag.rc")); last lines of $log:"
      tail -n 40 "$log"
    fi
  done
  [ "$crashes" -gt 0 ] && failed+=("$target")
  [ "$busy" -lt 1 ] && busy=1
  echo "fuzz: $target: $runs runs in $processes process(es), peak RSS ${rss} MB, $crashes crash(es)"
  rows+=("| \`$target\` | $runs | $processes | $busy | $((runs / busy)) | $rss | $crashes |")
done

replay_rows=()
if [ -n "$campaign" ]; then
  echo "fuzz: every corpus input once more under AddressSanitizer"
  for target in "${targets[@]}"; do
    name="${target%_fuzz}" rc=0
    "$build/fuzz/$target" -runs=0 -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$target")" \
      -artifact_prefix="$build/artifacts/$target-replay-" "$build/corpus/$name" \
      "$here/fuzz/corpus/$name" >"$logs/$target.replay.log" 2>&1 || rc=$?
    inputs="$(find "$build/corpus/$name" "$here/fuzz/corpus/$name" -type f | wc -l)"
    if [ "$rc" != 0 ]; then
      failed+=("$target (replay)")
      echo "fuzz: $target replay FAILED; last lines of $logs/$target.replay.log:"
      tail -n 40 "$logs/$target.replay.log"
    fi
    replay_rows+=("| \`$target\` | $inputs | $([ "$rc" = 0 ] && echo 0 || echo 1) |")
  done

  commit="$(git -C "$here" rev-parse --short HEAD)"
  git -C "$here" diff --quiet HEAD -- src service sample-host fuzz scripts ':!fuzz/REPORT.md' ||
    commit="$commit, with uncommitted changes"
  {
    echo "# Fuzzing campaign"
    echo
    echo "Written by \`scripts/fuzz.sh --campaign $seconds\` on $(date -u +%Y-%m-%d) at commit"
    echo "\`$commit\`, in ${elapsed} s on $(nproc) cores (at most $parallel processes at a time)."
    echo "Every target ran until ten million runs (one process) or until the time was up"
    echo "(several processes sharing its corpus), built with UndefinedBehaviorSanitizer and"
    echo "the targets' own checks. CPU s is the time its processes ran, runs/s its runs over"
    echo "that time. A crash (failed check, sanitizer report, timeout, memory limit) ends the"
    echo "process it happened in."
    echo
    echo "| target | runs | processes | CPU s | runs/s | peak RSS (MB) | crashes |"
    echo "|---|---:|---:|---:|---:|---:|---:|"
    printf '%s\n' "${rows[@]}"
    echo
    echo "Then every input of the grown corpora (\`build/fuzz/corpus/<target>/\`) and of the"
    echo "seeds ran once more in the AddressSanitizer and UndefinedBehaviorSanitizer build:"
    echo
    echo "| target | inputs | failures |"
    echo "|---|---:|---:|"
    printf '%s\n' "${replay_rows[@]}"
  } >"$here/fuzz/REPORT.md"
  echo "fuzz: wrote $here/fuzz/REPORT.md"
fi

if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failures in ${failed[*]}; inputs in $build/artifacts/"
  exit 1
fi
echo "fuzz: all targets passed"

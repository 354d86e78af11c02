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
#                      cores)
#   VZ_FUZZ_TARGETS    names of the targets to run (default: all)
#   VZ_FUZZ_RUNS       runs per target of a campaign (default 10000000)
#   VZ_FUZZ_CHUNK_SECONDS  the length of a campaign's chunk at its target's
#                      last speed (default 300)
#
# Short runs are built with AddressSanitizer and UndefinedBehaviorSanitizer,
# run every target at once in one process each, and keep what the fuzzer
# finds in BUILD_DIR/corpus/<name>/, never in the checked-in seeds.
#
# A campaign gives every target 10,000,000 runs (VZ_FUZZ_RUNS) within
# SECONDS. For speed it runs a build with UndefinedBehaviorSanitizer only
# (BUILD_DIR-campaign; AddressSanitizer makes these targets three times
# slower). Each target's runs are split into chunks of about five minutes
# (VZ_FUZZ_CHUNK_SECONDS) at its last measured speed (the runs/s of
# fuzz/REPORT.md), each chunk one libFuzzer process with -runs; all
# processes of a target share its corpus in BUILD_DIR/corpus/<name>/, so
# that the corpora grow from chunk to chunk and from one campaign to the
# next. A pool of VZ_FUZZ_PARALLEL workers takes the chunks longest first,
# so the slow targets start at once and the short chunks of the fast ones
# fill the cores at the end. The campaign ends when every chunk is done or
# SECONDS have passed (a chunk started late runs only until then).
# Afterwards every input of every corpus runs once more under
# the AddressSanitizer build, in the same pool. It writes the table of runs
# (summed over processes), processes, CPU seconds, runs per second, peak
# memory and crashes per target, with the commit it ran at, to
# fuzz/REPORT.md.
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
if ! [[ "$parallel" =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz: VZ_FUZZ_PARALLEL must be a positive whole number" >&2
  exit 2
fi
campaign_runs="${VZ_FUZZ_RUNS:-10000000}"
# A chunk of a campaign runs about this long at its target's speed: long
# enough that loading the shared corpus at its start costs little, short
# enough that the last chunks end close together.
chunk_seconds="${VZ_FUZZ_CHUNK_SECONDS:-300}"
if ! [[ "$campaign_runs" =~ ^[1-9][0-9]*$ && "$chunk_seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "fuzz: VZ_FUZZ_RUNS and VZ_FUZZ_CHUNK_SECONDS must be positive whole numbers" >&2
  exit 2
fi
all_targets=(store_read_fuzz annotations_fuzz client_reply_fuzz store_splice_fuzz service_data_fuzz
             service_request_fuzz html_reader_fuzz html_instructions_fuzz html_file_ops_fuzz
             anchors_fuzz settings_fuzz credentials_fuzz command_line_fuzz bus_arguments_fuzz)
read -r -a targets <<<"${VZ_FUZZ_TARGETS:-${all_targets[*]}}"

# Longest input per target: documents and request sequences stay small, so
# that a run takes a fraction of a millisecond (a document target's run
# parses its input several times, at a cost that grows with its length; the
# misnestings, references and instructions it explores, and every fault
# found so far, fit in a hundred bytes); JSON inputs may be larger.
max_len() {
  case "$1" in
    html_instructions_fuzz) echo 384 ;;
    html_*|anchors_fuzz) echo 256 ;;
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
# Runs per second of one process of a target, as the last campaign measured
# them on busy cores (fuzz/REPORT.md); 5000 for a target it does not list.
last_rate() {
  local rate=""
  if [ -f "$here/fuzz/REPORT.md" ]; then
    rate="$(awk -F'|' -v name="\`$1\`" '$2 ~ name { gsub(/ /, "", $6); print $6; exit }' \
      "$here/fuzz/REPORT.md")"
  fi
  if [[ "$rate" =~ ^[1-9][0-9]*$ ]]; then echo "$rate"; else echo 5000; fi
}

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

# run_process TARGET N RUNS: the target's Nth process, in the background of
# the pool, for RUNS runs (0: until the time is up); its log, exit status,
# wall and CPU seconds go to logs/.
run_process() {
  local target="$1" n="$2" runs="$3" name="${1%_fuzz}"
  local seeds="$here/fuzz/corpus/$name" work="$build/corpus/$name"
  local tag="$target.$n" left=$((deadline - $(date +%s)))
  mkdir -p "$work" "$seeds"
  # A short run gives every target its seconds, also one that waited for a
  # free core.
  [ -z "$campaign" ] && left=$seconds
  [ "$left" -lt 1 ] && left=1
  local limits=(-max_total_time="$left")
  [ "$runs" -gt 0 ] && limits+=(-runs="$runs")
  # The first folder receives what the fuzzer finds; the seeds are only
  # read. libFuzzer checks its time between inputs; the outer bound catches
  # a target that stops returning (an input is killed after 10 s by -timeout).
  local rc=0 TIMEFORMAT='%R %U %S'
  {
    time timeout --kill-after=5 "$((left + 30))" \
      "$runner/fuzz/$target" "${limits[@]}" -timeout=10 -rss_limit_mb=2048 \
      -max_len="$(max_len "$target")" -dict="$(dict_for "$target")" -print_final_stats=1 \
      -artifact_prefix="$build/artifacts/$target-" "$work" "$seeds" >"$logs/$tag.log" 2>&1
  } 2>"$logs/$tag.time" || rc=$?
  echo "$rc" >"$logs/$tag.rc"
}

# The queue, one line "SECONDS TARGET N RUNS" per process. A short run: one
# process of every target for the whole time. A campaign: every target's
# campaign_runs in chunks of about chunk_seconds at its last speed,
# longest first.
queue=()
for target in "${targets[@]}"; do
  if [ -z "$campaign" ]; then
    queue+=("$seconds $target 1 0")
    continue
  fi
  rate="$(last_rate "$target")"
  chunks=$(((campaign_runs / rate + chunk_seconds - 1) / chunk_seconds))
  [ "$chunks" -lt 1 ] && chunks=1
  per=$(((campaign_runs + chunks - 1) / chunks))
  left_runs=$campaign_runs
  for ((n = 1; n <= chunks; n++)); do
    runs=$((left_runs < per ? left_runs : per))
    left_runs=$((left_runs - runs))
    queue+=("$((runs / rate)) $target $n $runs")
  done
done
mapfile -t queue < <(printf '%s\n' "${queue[@]}" | sort -k1,1nr -k2,2 -k3,3n)
if [ -n "$campaign" ]; then
  echo "fuzz: ${#targets[@]} targets in ${#queue[@]} processes, $parallel at a time, for at most ${seconds}s"
else
  echo "fuzz: ${#targets[@]} targets, $parallel at a time, ${seconds}s each"
fi

# pool_wait: waits until fewer than `parallel` processes of the pool run.
running=0
pool_wait() {
  while [ "$running" -ge "$parallel" ]; do
    wait -n || true
    running=$((running - 1))
  done
}
for entry in "${queue[@]}"; do
  pool_wait
  # A chunk that could run only seconds would spend them loading the corpus.
  if [ -n "$campaign" ] && [ $((deadline - $(date +%s))) -lt 10 ]; then break; fi
  read -r _ target n runs <<<"$entry"
  run_process "$target" "$n" "$runs" &
  running=$((running + 1))
done
wait || true
elapsed=$(($(date +%s) - started))

failed=()
rows=()
for target in "${targets[@]}"; do
  runs=0 cpu=0 processes=0 crashes=0 rss=0
  for log in "$logs/$target".*.log; do
    [ -f "$log" ] || continue
    tag="${log%.log}"
    [[ "$tag" == *.replay ]] && continue
    processes=$((processes + 1))
    got="$(grep -E '^stat::number_of_executed_units:' "$log" | awk '{print $2}' | tail -n 1)"
    peak="$(grep -E '^stat::peak_rss_mb:' "$log" | awk '{print $2}' | tail -n 1)"
    runs=$((runs + ${got:-0}))
    [ "${peak:-0}" -gt "$rss" ] && rss="${peak:-0}"
    # User and system seconds of the process, in hundredths.
    if [ -f "$tag.time" ]; then
      cpu=$((cpu + $(awk 'NF >= 3 { t = ($2 + $3) * 100 } END { printf "%d", t }' "$tag.time")))
    fi
    if [ "$(cat "$tag.rc")" != 0 ]; then
      crashes=$((crashes + 1))
      echo "fuzz: $target FAILED (exit $(cat "$tag.rc")); last lines of $log:"
      tail -n 40 "$log"
    fi
  done
  [ "$crashes" -gt 0 ] && failed+=("$target")
  [ "$cpu" -lt 1 ] && cpu=1
  echo "fuzz: $target: $runs runs in $processes process(es), $((cpu / 100)) CPU s, peak RSS ${rss} MB, $crashes crash(es)"
  rows+=("| \`$target\` | $runs | $processes | $((cpu / 100)) | $((runs * 100 / cpu)) | $rss | $crashes |")
done

replay_rows=()
if [ -n "$campaign" ]; then
  echo "fuzz: every corpus input once more under AddressSanitizer"
  # replay TARGET: in the background of the pool.
  replay() {
    local name="${1%_fuzz}" rc=0
    "$build/fuzz/$1" -runs=0 -timeout=10 -rss_limit_mb=2048 -max_len="$(max_len "$1")" \
      -artifact_prefix="$build/artifacts/$1-replay-" "$build/corpus/$name" \
      "$here/fuzz/corpus/$name" >"$logs/$1.replay.log" 2>&1 || rc=$?
    echo "$rc" >"$logs/$1.replay.rc"
  }
  running=0
  for target in "${targets[@]}"; do
    pool_wait
    replay "$target" &
    running=$((running + 1))
  done
  wait || true
  for target in "${targets[@]}"; do
    name="${target%_fuzz}"
    rc="$(cat "$logs/$target.replay.rc")"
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
    echo "Every target had $campaign_runs runs to make, in chunks (one libFuzzer process"
    echo "each, all of a target sharing its corpus) taken longest first by the pool,"
    echo "until all were done or the time was up; built with UndefinedBehaviorSanitizer"
    echo "and the targets' own checks. Runs are summed over a target's processes, CPU s"
    echo "is their user and system time, runs/s the runs over that time. A crash (failed"
    echo "check, sanitizer report, timeout, memory limit) ends the process it happened in."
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

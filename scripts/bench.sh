#!/usr/bin/env bash
# Runs the paired benchmarks and writes bench/REPORT.md at the checked-out
# revision (named in the report, with a note when the tree has uncommitted
# changes); then the re-anchoring benchmark, which writes bench/REANCHOR.md.
#
# Usage: scripts/bench.sh [BUILD_DIR]      (default: build/bench-release)
#
# Configures a Release build with -DVZ_BUILD_BENCH=ON, builds paired_bench
# and the sample host, and runs paired_bench's three sections: store
# operations at 10 and 30 MB, refresh and the sample host's commands on a
# generated 200-document project, and pushing. Every figure there is a ratio
# to a floor measured in the same run, as a median with its range. Takes
# about six to eight minutes. The libraries the build needs are installed by
# scripts/setup.sh. Store files go to $VZ_BENCH_DIR (default: a folder in the
# build directory): it must be on a real disk, since every write flushes.
# For a brief look at part of the store section, run paired_bench by hand,
# e.g. `paired_bench --store --sizes=10 --rounds=5 --no-memory --only=AddComment`;
# `--profile=NAME --times=N` runs one store operation in a loop for a profiler.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build/bench-release}"
jobs="$(nproc)"

if ! dpkg-query -W -f='${Status}' libbenchmark-dev 2>/dev/null | grep -q "install ok installed"; then
  echo "bench: Google Benchmark (libbenchmark-dev) is missing; run scripts/setup.sh first" >&2
  exit 1
fi

echo "bench: configuring $build"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVZ_BUILD_BENCH=ON \
  -DVZ_BUILD_TESTS=OFF -DVZ_SANITIZE= >/dev/null
echo "bench: building"
cmake --build "$build" -j "$jobs" --target paired_bench vuvuzazedod-host

scratch="${VZ_BENCH_DIR:-$build/scratch}"
mkdir -p "$scratch"
export VZ_BENCH_DIR="$scratch"
out="$build/results"
mkdir -p "$out"
load="$(cut -d' ' -f1-3 /proc/loadavg)"
started="$(date -u '+%Y-%m-%d %H:%M UTC')"
bench="$build/bench/paired_bench"
host="$build/sample-host/vuvuzazedod-host"

echo "bench: store operations at 10 and 30 MB (about three minutes)"
"$bench" --store --out="$out/store.md"
echo "bench: refresh and the sample host on a generated project (about three minutes)"
"$bench" --project --host="$host" --out="$out/project.md"
echo "bench: pushing (about twenty seconds)"
"$bench" --push --out="$out/push.md"

cpu="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//' || true)"
compiler="$(grep -m1 '^CMAKE_CXX_COMPILER:' "$build/CMakeCache.txt" | cut -d= -f2- || true)"
compiler_version="$("$compiler" --version 2>/dev/null | head -n1 || true)"
fs="$(df -T "$scratch" 2>/dev/null | awk 'NR==2 {print $2}' || true)"
revision="$(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)"
if [ -n "$(git -C "$here" status --porcelain --untracked-files=no 2>/dev/null | head -n1)" ]; then
  revision="$revision with uncommitted changes"
fi

report="$here/bench/REPORT.md"
{
  echo "# Benchmarks"
  echo
  echo "Written by \`scripts/bench.sh\` (Release build) with \`bench/paired_bench\`. Every figure is"
  echo "paired with a floor measured in the same process and run, right before it: times are"
  echo "wall-clock, and each cell gives the median with the range (min–max) over the rounds;"
  echo "ratios are taken round by round, so a busy moment of the machine raises the floor and"
  echo "the operation alike."
  echo
  echo "- Run $started at revision $revision."
  echo "- Machine: ${cpu:-unknown CPU}, $(nproc) CPUs, load average at start $load; store files on ${fs:-unknown} in $scratch."
  echo "- Compiler: ${compiler_version:-unknown}; cpprestsdk $(dpkg-query -W -f='${Version}' libcpprest-dev 2>/dev/null || echo '?'); simdjson $(dpkg-query -W -f='${Version}' libsimdjson-dev 2>/dev/null || echo '?')."
  echo
  cat "$out/store.md" "$out/project.md" "$out/push.md"
} >"$report"
echo "bench: wrote $report"

# Re-anchoring after edits: its own report beside the store's.
echo "bench: re-anchoring (about a minute)"
cmake --build "$build" -j "$jobs" --target reanchor_bench
"$build/bench/reanchor_bench" --out="$here/bench/REANCHOR.md" \
  --meta="Run $(date -u '+%Y-%m-%d %H:%M UTC') at revision $revision." \
  --meta="Machine: ${cpu:-unknown CPU}, $(nproc) CPUs, load average at start $(cut -d' ' -f1-3 /proc/loadavg)." \
  --meta="Compiler: ${compiler_version:-unknown}." >/dev/null
echo "bench: wrote $here/bench/REANCHOR.md"

#!/usr/bin/env bash
# Runs the store benchmarks and writes bench/REPORT.md (tables of time per call
# against store size beside the floors, growth, the read-back check's cost,
# peak memory, the push of queued changes against the local service) and
# bench/store_time.png (the plot, when gnuplot can be had); then the
# re-anchoring benchmark, which writes bench/REANCHOR.md.
#
# Usage: scripts/bench.sh [BUILD_DIR]      (default: build/bench-release)
#
# Configures a Release build with -DVZ_BUILD_BENCH=ON, builds store_bench,
# store_memory, bench_report and (when the component and the local service
# build) component_bench and push_bench, runs them and writes the report.
# Takes a few minutes. Installs gnuplot-nox
# with apt-get when gnuplot is missing; if that or the plot fails, the report
# is written without the plot. The libraries the build needs are installed by
# scripts/setup.sh. Store files go to $VZ_BENCH_DIR (default: a folder in the
# build directory): it must be on a real disk, since every write flushes.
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
cmake --build "$build" -j "$jobs" --target store_bench store_memory bench_report
component=0
if cmake --build "$build" -j "$jobs" --target component_bench >"$build/component_build.log" 2>&1; then
  component=1
else
  echo "bench: component_bench did not build (see $build/component_build.log); its row is left out"
fi

push=0
if cmake --build "$build" -j "$jobs" --target push_bench >"$build/push_build.log" 2>&1; then
  push=1
else
  echo "bench: push_bench did not build (see $build/push_build.log); its table is left out"
fi

scratch="${VZ_BENCH_DIR:-$build/scratch}"
mkdir -p "$scratch"
export VZ_BENCH_DIR="$scratch"
out="$build/results"
mkdir -p "$out"
load="$(cut -d' ' -f1-3 /proc/loadavg)"

echo "bench: store operations (about two minutes)"
"$build/bench/store_bench" --benchmark_display_aggregates_only=true \
  --benchmark_out="$out/store_bench.json" --benchmark_out_format=json
component_args=()
if [ "$component" -eq 1 ]; then
  echo "bench: the component's ResolveAnnotation"
  if "$build/bench/component_bench" --benchmark_display_aggregates_only=true \
       --benchmark_out="$out/component_bench.json" --benchmark_out_format=json; then
    component_args=(--component="$out/component_bench.json")
  else
    echo "bench: component_bench failed; its row is left out"
  fi
fi
push_args=()
if [ "$push" -eq 1 ]; then
  echo "bench: pushing queued changes to the local service (about 15 s)"
  if "$build/bench/push_bench" --benchmark_display_aggregates_only=true \
       --benchmark_out="$out/push_bench.json" --benchmark_out_format=json; then
    push_args=(--push="$out/push_bench.json")
  else
    echo "bench: push_bench failed; its table is left out"
  fi
fi
echo "bench: peak memory"
"$build/bench/store_memory" "$out/store_memory.json"

cpu="$(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//' || true)"
compiler="$(grep -m1 '^CMAKE_CXX_COMPILER:' "$build/CMakeCache.txt" | cut -d= -f2- || true)"
compiler_version="$("$compiler" --version 2>/dev/null | head -n1 || true)"
fs="$(df -T "$scratch" 2>/dev/null | awk 'NR==2 {print $2}' || true)"
revision="$(git -C "$here" rev-parse --short HEAD 2>/dev/null || echo unknown)"
if [ -n "$(git -C "$here" status --porcelain 2>/dev/null | head -n1)" ]; then
  revision="$revision with uncommitted changes"
fi
meta=(
  --meta="Run $(date -u '+%Y-%m-%d %H:%M UTC') at revision $revision."
  --meta="Machine: ${cpu:-unknown CPU}, $(nproc) CPUs, load average at start $load; store files on ${fs:-unknown} in $scratch."
  --meta="Compiler: ${compiler_version:-unknown}; cpprestsdk $(dpkg-query -W -f='${Version}' libcpprest-dev 2>/dev/null || echo '?'); Google Benchmark $(dpkg-query -W -f='${Version}' libbenchmark-dev 2>/dev/null || echo '?')."
  --meta="Raw output: $out/store_bench.json, $out/store_memory.json${component_args:+, $out/component_bench.json}${push_args:+, $out/push_bench.json}."
  --meta="\`ResolveAnnotation\` is the store work of the component's operation (read the review items, find the annotation with the walkers, set resolved and dirty, \`DumpJSONFile\`); \`RSComponent::ResolveAnnotation\` is the component call itself, whose view notification reads the review items once more and hands them to the views as text."
)

report="$here/bench/REPORT.md"
png="$here/bench/store_time.png"
rm -f "$png"
report_args=(--bench="$out/store_bench.json" --memory="$out/store_memory.json"
             "${component_args[@]}" "${push_args[@]}" --out="$report" --plot-data="$out/store_time.dat"
             --plot-script="$out/store_time.gp" --png="$png" "${meta[@]}")
"$build/bench/bench_report" "${report_args[@]}"

if ! command -v gnuplot >/dev/null 2>&1; then
  echo "bench: installing gnuplot-nox for the plot"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  { "${sudo_cmd[@]}" apt-get update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq \
      --no-install-recommends gnuplot-nox; } >"$out/gnuplot_install.log" 2>&1 ||
    echo "bench: could not install gnuplot (see $out/gnuplot_install.log); no plot"
fi
if command -v gnuplot >/dev/null 2>&1; then
  if gnuplot "$out/store_time.gp" >"$out/gnuplot.log" 2>&1 && [ -s "$png" ]; then
    # Again, now that the plot exists, so that the report shows it.
    "$build/bench/bench_report" "${report_args[@]}"
  else
    echo "bench: gnuplot failed (see $out/gnuplot.log); the report has no plot"
    rm -f "$png"
  fi
fi
echo "bench: wrote $report"

# Re-anchoring after edits: its own report beside the store's.
echo "bench: re-anchoring (about a minute)"
cmake --build "$build" -j "$jobs" --target reanchor_bench
"$build/bench/reanchor_bench" --out="$here/bench/REANCHOR.md" \
  --meta="Run $(date -u '+%Y-%m-%d %H:%M UTC') at revision $revision." \
  --meta="Machine: ${cpu:-unknown CPU}, $(nproc) CPUs, load average at start $(cut -d' ' -f1-3 /proc/loadavg)." \
  --meta="Compiler: ${compiler_version:-unknown}." >/dev/null
echo "bench: wrote $here/bench/REANCHOR.md"

#!/usr/bin/env bash
# Runs the local service's write-path benchmark (bench/service_bench.cc) in a
# Release build and writes bench/SERVICE_REPORT.md: the cost of a reviewer
# reply with an empty state and with 28 MB of uploads (a ratio), and 200
# concurrent writers for 30 s (writes per second, p50/p99, writes lost).
#
# Usage: scripts/bench-service.sh [BUILD_DIR] [--seconds N]
# The databases go to $VZ_BENCH_DIR (default: a folder in the build
# directory): it must be on a real disk, since every change is flushed.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build/bench-release}"
shift || true
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVZ_BUILD_BENCH=ON \
  -DVZ_BUILD_TESTS=OFF -DVZ_SANITIZE= >/dev/null
cmake --build "$build" -j "$(nproc)" --target service_bench
scratch="${VZ_BENCH_DIR:-$build/service-bench-data}"
"$build/bench/service_bench" --dir "$scratch" --report "$here/bench/SERVICE_REPORT.md" "$@"
echo "bench: wrote $here/bench/SERVICE_REPORT.md"

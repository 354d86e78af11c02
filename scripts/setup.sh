#!/usr/bin/env bash
# Installs what the build needs on a Debian machine (only what is missing),
# then configures and builds. Usage: scripts/setup.sh [BUILD_DIR] [cmake args...]
# VZ_SETUP_PACKAGES=build installs only what building needs (no test tools).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"
shift || true

# What the library, the service and the sample host need to build and run
# (all the demo needs).
packages=(cmake g++ make pkg-config libcpprest-dev libssl-dev libgumbo-dev libsimdjson-dev libsqlite3-dev
          uuid-dev libutfcpp-dev libboost-dev)
# What the tests, benchmarks, fuzz targets and source checks need besides;
# VZ_SETUP_PACKAGES=build leaves them out.
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev clang-format
               clang-tidy git chromium chromium-driver python3-selenium)
if [ "${VZ_SETUP_PACKAGES:-all}" != build ]; then
  packages+=("${test_packages[@]}")
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

jobs="$(nproc)"
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE="${VZ_BUILD_TYPE:-RelWithDebInfo}" "$@"
cmake --build "$build" -j "$jobs"

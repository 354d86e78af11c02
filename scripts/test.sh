#!/usr/bin/env bash
# Sets up, builds and runs every test: a normal build with warnings as errors,
# then the same suites under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the threaded suites under ThreadSanitizer, then the fuzz targets.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

"$here/scripts/setup.sh" "$here/build/ci" -DVZ_WERROR=ON

# Every C++ file follows the checked-in .clang-format.
(cd "$here" && git ls-files -z '*.cc' '*.h' | xargs -0 clang-format --dry-run --Werror)
# And the component's sources pass the checked-in .clang-tidy checks.
(cd "$here" && git ls-files -z 'src/*.cc' |
  xargs -0 -P "$jobs" -n 4 clang-tidy -p "$here/build/ci" --quiet --warnings-as-errors='*' \
    2> >(grep -v 'warnings generated' >&2))
ctest --test-dir "$here/build/ci" --output-on-failure -j "$jobs" --timeout 300

"$here/scripts/setup.sh" "$here/build/asan" -DVZ_WERROR=ON "-DVZ_SANITIZE=address;undefined" \
  -DCMAKE_BUILD_TYPE=Debug
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$here/tests/sanitizers/lsan.supp" \
  ctest --test-dir "$here/build/asan" --output-on-failure -j "$jobs" --timeout 600

"$here/scripts/setup.sh" "$here/build/tsan" -DVZ_WERROR=ON -DVZ_SANITIZE=thread \
  -DCMAKE_BUILD_TYPE=Debug
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/tests/sanitizers/tsan.supp" \
  ctest --test-dir "$here/build/tsan" --output-on-failure -j "$jobs" --timeout 600 -L threads

# Every libFuzzer target for a bounded time on its seed corpus, all at once
# (half a minute in all, besides the build).
VZ_FUZZ_SECONDS="${VZ_FUZZ_SECONDS:-20}" "$here/scripts/fuzz.sh" "$here/build/fuzz"

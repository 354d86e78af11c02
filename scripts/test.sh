#!/usr/bin/env bash
# Sets up, builds and runs every test: a normal build with warnings as errors,
# then the same suites under AddressSanitizer and UndefinedBehaviorSanitizer,
# then the threaded suites under ThreadSanitizer, then the fuzz targets.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

# A CI machine's disk is small: builds keep only line tables in their debug
# info, and a stage's build folder is removed once its tests passed (one that
# failed stays for a look). VZ_KEEP_BUILDS=1 keeps them all.
done_with() {
  [ "${VZ_KEEP_BUILDS:-0}" = 1 ] || rm -rf "$1"
}

"$here/scripts/setup.sh" "$here/build/ci" -DVZ_WERROR=ON -DVZ_DEBUG_LINES_ONLY=ON

# Every C++ file follows the checked-in .clang-format.
(cd "$here" && git ls-files -z '*.cc' '*.h' | xargs -0 clang-format --dry-run --Werror)
# And the component's sources pass the checked-in .clang-tidy checks.
(cd "$here" && git ls-files -z 'src/*.cc' |
  xargs -0 -P "$jobs" -n 4 clang-tidy -p "$here/build/ci" --quiet --warnings-as-errors='*' \
    2> >(grep -v 'warnings generated' >&2))
ctest --test-dir "$here/build/ci" --output-on-failure -j "$jobs" --timeout 300
done_with "$here/build/ci"

"$here/scripts/setup.sh" "$here/build/asan" -DVZ_WERROR=ON "-DVZ_SANITIZE=address;undefined" \
  -DCMAKE_BUILD_TYPE=Debug -DVZ_DEBUG_LINES_ONLY=ON
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  LSAN_OPTIONS="suppressions=$here/tests/sanitizers/lsan.supp" \
  ctest --test-dir "$here/build/asan" --output-on-failure -j "$jobs" --timeout 600
done_with "$here/build/asan"

"$here/scripts/setup.sh" "$here/build/tsan" -DVZ_WERROR=ON -DVZ_SANITIZE=thread \
  -DCMAKE_BUILD_TYPE=Debug -DVZ_DEBUG_LINES_ONLY=ON
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$here/tests/sanitizers/tsan.supp" \
  ctest --test-dir "$here/build/tsan" --output-on-failure -j "$jobs" --timeout 600 -L threads
done_with "$here/build/tsan"

# Every libFuzzer target for a bounded time on its seed corpus, all at once
# (half a minute in all, besides the build).
VZ_FUZZ_SECONDS="${VZ_FUZZ_SECONDS:-20}" "$here/scripts/fuzz.sh" "$here/build/fuzz"

#!/usr/bin/env bash
# Sets up like scripts/test.sh (installs what is missing on a Debian machine,
# configures and builds), but only what the demo needs: no test suites and
# none of the test tools. Then plays the demo:
# one whole review round of the sample host against an embedded local review
# service, in build/demo-run. Exits with the demo's exit code.
# Usage: scripts/demo.sh [demo options, e.g. --strict]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

VZ_SETUP_PACKAGES=build "$here/scripts/setup.sh" "$here/build/demo" -DVZ_BUILD_TESTS=OFF

# The demo empties this folder itself when an earlier demo made it, and
# refuses one it did not make.
# --strict: a step that had no effect counts as a failure.
exec "$here/build/demo/sample-host/vuvuzazedod-host" demo --dir "$here/build/demo-run" --strict "$@" \
  </dev/null

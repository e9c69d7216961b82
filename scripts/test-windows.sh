#!/usr/bin/env bash
# Builds the platform seam and its tests for Windows (MinGW-w64) and runs them under Wine.
# Called by scripts/test.sh; exits non-zero when the build or any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/build-env.sh
source scripts/lib/wine.sh
build="$PWD/build-win"

cmake --preset win-seam >/dev/null
cmake --build --preset win-seam -j2

# A persistent server and Wine's own services, started with their output detached: started
# from inside a test, they would inherit the test's output pipe. The test program itself
# runs through tests/run_under_wine.sh for what it starts.
wine_start "$build/wineprefix" null
status=0
(cd "$build" && ctest --output-on-failure --timeout 300) || status=$?
# Nothing of Wine outlives the script (a caller may be reading its output through a pipe).
wine_stop
# The players' installer round trip, with a stand-in launcher (the whole launcher's package
# takes its place in scripts/windows-cross.sh).
bash scripts/test-windows-installer.sh || status=$?
exit $status

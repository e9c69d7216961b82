#!/usr/bin/env bash
# Builds the platform seam and its tests for Windows (MinGW-w64) and runs them under Wine.
# Called by scripts/test.sh; exits non-zero when the build or any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
build="$PWD/build-win"

cmake --preset win-seam >/dev/null
cmake --build --preset win-seam -j2

export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no Mono or Gecko install prompts
if [ ! -f "$WINEPREFIX/.tarvsd-ready" ]; then
  wineboot --init </dev/null >/dev/null 2>&1
  # Wine's display-less driver: windows exist and take messages without an X server.
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1
  wineserver -k </dev/null >/dev/null 2>&1 || true  # the desktop process picks the driver when it starts
  wineserver -w </dev/null >/dev/null 2>&1 || true  # gone before the persistent one below starts
  touch "$WINEPREFIX/.tarvsd-ready"
fi
# A persistent server and Wine's own services, started here with their output detached:
# started from inside a test, they would inherit the test's output pipe. The test program
# itself runs through tests/unit/platform/run_under_wine.sh for what it starts.
wineserver -p </dev/null >/dev/null 2>&1 || true  # may be running already
wine cmd /c exit </dev/null >/dev/null 2>&1
status=0
(cd "$build" && ctest --output-on-failure --timeout 300) || status=$?
# Nothing of Wine outlives the script (a caller may be reading its output through a pipe).
wineserver -k </dev/null >/dev/null 2>&1 || true
wineserver -w </dev/null >/dev/null 2>&1 || true
exit $status

#!/usr/bin/env bash
# The Windows launcher built on Linux: the libraries for Windows (scripts/windows-deps.sh
# builds them from Debian's sources into a cached prefix when they are missing), the whole
# program, its tests and stand-ins cross-built with MinGW-w64 (CMake preset windows-cross,
# folder build-windows-cross/), every test run under Wine, and the players' package:
#   build-windows-cross/package/TarveshDrovane/              the launcher and all it loads
#   build-windows-cross/package/TarveshDrovane-windows-x86_64.zip
#   build-windows-cross/package/TarveshDrovane-windows-x86_64-setup.exe  (packaging/windows/installer.nsi)
# The package is then unzipped into a fresh Wine prefix and started from there alone on a
# virtual X server; its window is saved as build-windows-cross/package/first-start.png.
#   bash scripts/windows-cross.sh [--no-tests]
# Exits non-zero when the build, a test or the package check failed (the package is made
# even when tests failed).
set -euo pipefail
cd "$(dirname "$0")/.."
run_tests=1
[ "${1:-}" != "--no-tests" ] || run_tests=0

source scripts/lib/build-env.sh
source scripts/lib/wine.sh
source scripts/lib/windows-package.sh
source scripts/lib/windows-installer.sh
source scripts/lib/windows-resources-check.sh
bash scripts/install-deps.sh
build="$PWD/build-windows-cross"

if ! prefix=$(bash scripts/windows-deps.sh --print-prefix 2>/dev/null); then
  echo "windows-cross: building the Windows libraries (scripts/windows-deps.sh; over an hour on two cores)"
  prefix=$(bash scripts/windows-deps.sh | tail -n 1)
fi
export TARVSD_WINDOWS_PREFIX=$prefix
echo "windows-cross: libraries in $prefix"

cmake --preset windows-cross >/dev/null
nice -n 10 cmake --build --preset windows-cross

status=0
if [ "$run_tests" = 1 ]; then
  # A persistent server and Wine's own services, started with their output detached (see
  # scripts/lib/wine.sh); each test program runs through tests/run_under_wine.sh.
  wine_start "$build/wineprefix" null
  ctest --preset windows-cross -j2 || status=$?
  wine_stop
fi

windows_package "$build" "$prefix"
version=$(windows_version)
windows_resources_check "$build/bin/tarvsd-launcher-packaged.exe" tarvsd-launcher-packaged.exe "$version" manifest || status=1
windows_resources_check "$build/bin/tarvsd-presence.exe" tarvsd-presence.exe "$version" || status=1
windows_installer "$build/package/TarveshDrovane" "$build/package/TarveshDrovane-windows-x86_64-setup.exe" "$version"
bash scripts/sign-windows.sh "$build/package/TarveshDrovane-windows-x86_64-setup.exe"
bash scripts/test-windows-installer.sh "$build/package/TarveshDrovane" || status=$?
xvfb-run -a -s "-screen 0 1280x720x24 -nolisten tcp" \
  bash scripts/lib/windows-package-check.sh "$build/package/TarveshDrovane-windows-x86_64.zip" \
  "$build/package-check" "$build/package/first-start.png" || status=$?
exit $status

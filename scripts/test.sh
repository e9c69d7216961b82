#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the Linux build, the
# Windows build under Wine (the whole launcher when the Windows libraries are built, else the
# platform seam), and the GUI-free core once more under AddressSanitizer and
# UndefinedBehaviorSanitizer. Any failure fails the command.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/build-env.sh
bash scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev
export QT_QPA_PLATFORM=offscreen
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"
status=0
results=$(mktemp)
ctest --preset dev -j2 2>&1 | tee -a "$results" || status=$?
# Every fuzz target for a few seconds (longer runs by hand: scripts/fuzz.sh 600 <target>).
bash scripts/fuzz.sh 5 || status=$?
# Windows: the whole launcher cross-built and tested under Wine, with its package, when the
# Windows libraries are built (scripts/windows-deps.sh; TARVSD_WINDOWS_CROSS=0 leaves it out);
# otherwise the platform seam alone.
if [ "${TARVSD_WINDOWS_CROSS:-1}" != 0 ] && bash scripts/windows-deps.sh --print-prefix >/dev/null 2>&1; then
  bash scripts/windows-cross.sh 2>&1 | tee -a "$results" || status=$?
else
  echo "windows cross build: skipped (the Windows libraries are not built: bash scripts/windows-deps.sh, about 50 minutes); the seam alone runs under Wine"
  bash scripts/test-windows.sh 2>&1 | tee -a "$results" || status=$?
fi
# The sanitizers stop a test at their first report (halt_on_error, set by the test preset).
{ cmake --preset asan >/dev/null && cmake --build --preset asan && ctest --preset asan -j2; } 2>&1 |
  tee -a "$results" || status=$?
# One closing line for all runs.
awk '/tests passed, [0-9]+ tests? failed out of/ { f += $4; t += $NF } END { if (t) printf "all tests: %d passed, %d failed\n", t - f, f }' "$results"
rm -f "$results"
exit $status

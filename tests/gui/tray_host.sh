#!/bin/sh
# The tray cases of test_gui on a virtual X display whose desktop has a tray: Xvfb with
# trayer as the tray host. Exits 77 (skipped) where either is missing.
set -u
test_gui=$1
if ! command -v xvfb-run >/dev/null 2>&1 || ! command -v trayer >/dev/null 2>&1; then
  echo "xvfb-run or trayer missing: skipped"
  exit 77
fi
# shellcheck disable=SC2016 # the inner shell expands its own variables
exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" sh -c '
  trayer --edge top --align right --widthtype request --height 24 >/dev/null 2>&1 &
  host=$!
  QT_QPA_PLATFORM=xcb TARVSD_TRAY_HOST=1 "$1" --gtest_filter=WhileGameRunsTest.IconSitsInTheDesktopsTray
  code=$?
  kill "$host" 2>/dev/null
  exit "$code"' tray_host "$test_gui"

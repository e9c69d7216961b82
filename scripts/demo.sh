#!/usr/bin/env bash
# The whole launcher on stand-ins: installs what is missing, builds, and runs the stand-in
# backend, the stand-in Discord and a copy of the launcher in sandbox/demo (wiped at every
# run; nothing outside it is touched), then opens the launcher. Without a display (or with
# --headless) the launcher runs on a virtual X server instead, the main flows are walked
# through by script, and a screenshot of each step goes to sandbox/demo/screenshots.
# --proton lays the game out as a Linux player's Steam copy under Proton (sandbox/demo-proton:
# the game in a Steam library of the sandbox home, Proton's prefix in a second library, a
# stand-in `steam` on PATH, no saved game path). With --windows the launcher is the Windows
# build, run under Wine in sandbox/demo-windows (its own Wine prefix; the game found through
# Steam's registry value and library files, the stand-in Discord on the named pipe), with
# the same flows and checks.
#   bash scripts/demo.sh [--proton | --windows] [--headless]
#   TARVSD_DEMO_PORT: the stand-in backend's first port to try (default 8765)
#   TARVSD_DEMO_FILLER_MB: the module archive's size (default 20; 6 headless; 430 is the real size)
#   TARVSD_DEMO_RATE_MBPS: the backend's pace in MB/s (default 4, so the progress can be
#   watched; 0 for full speed)
#   TARVSD_DEMO_LAUNCHER_VERSION: the launcher release the backend offers (default 35, so
#   the update banner shows; a click on it opens the stand-in download page)
set -euo pipefail
cd "$(dirname "$0")/.."
headless=0 layout=windows wine=0
[ -n "${DISPLAY:-}" ] || headless=1
for arg in "$@"; do
  case "$arg" in
    --headless) headless=1 ;;
    --proton) layout=proton ;;
    --windows) wine=1 ;;
    *) echo "usage: bash scripts/demo.sh [--proton | --windows] [--headless]" >&2; exit 2 ;;
  esac
done
default_filler=20
[ "$headless" = 0 ] || default_filler=6

source scripts/lib/sandbox.sh
port=$(sandbox_free_port "${TARVSD_DEMO_PORT:-8765}")
filler=${TARVSD_DEMO_FILLER_MB:-$default_filler}
version=${TARVSD_DEMO_LAUNCHER_VERSION:-35}
if [ "$wine" = 1 ]; then
  [ "$layout" = windows ] || { echo "--windows takes no other layout" >&2; exit 2; }
  sandbox_build_windows
  box="$PWD/sandbox/demo-windows"
  sandbox_prepare_windows "$box" "$port" "$filler" "$version"
  sandbox_start_windows "$box" "$port" "${TARVSD_DEMO_RATE_MBPS:-4}"
else
  sandbox_build
  box="$PWD/sandbox/demo"
  [ "$layout" = windows ] || box="$PWD/sandbox/demo-$layout"
  sandbox_prepare "$box" "$port" "$filler" "$version" "$layout"
  sandbox_start "$box" "$port" "${TARVSD_DEMO_RATE_MBPS:-4}"
fi

if [ "$headless" = 0 ]; then
  if [ "$wine" = 1 ]; then
    sandbox_wine_start "$box"
    echo "launcher in $box/bin under Wine (its log: tarvsd_launcher_log.txt); game folder $SANDBOX_GAME"
    (cd "$box/bin" && wine ./tarvsd-launcher.exe) || true
    wine_stop
  else
    echo "launcher in $box/bin (its log: tarvsd_launcher_log.txt); game folder $SANDBOX_GAME"
    (cd "$box/bin" && exec ./tarvsd-launcher)
  fi
  exit 0
fi
echo "no display: walking through the launcher on a virtual X server"
status=0
walk=(bash scripts/lib/demo-walk.sh "$box")
[ "$wine" = 0 ] || walk+=(--windows)
# A screen that holds the window at scale factor 2; a session bus for the accessibility
# bus the Linux walk reads the entries through.
xvfb=(xvfb-run -a -s "-screen 0 2560x1440x24 -nolisten tcp")
[ "$wine" = 1 ] || xvfb=(dbus-run-session -- "${xvfb[@]}")
"${xvfb[@]}" "${walk[@]}" || status=$?
echo "screenshots in $box/screenshots; logs: $box/devserver.log, $box/bin/tarvsd_launcher_log.txt"
exit "$status"

#!/usr/bin/env bash
# The whole launcher on stand-ins: installs what is missing, builds, and runs the stand-in
# backend, the stand-in Discord and a copy of the launcher in sandbox/demo (wiped at every
# run; nothing outside it is touched), then opens the launcher. Without a display (or with
# --headless) the launcher runs on a virtual X server instead, the main flows are walked
# through by script, and a screenshot of each step goes to sandbox/demo/screenshots.
# --proton lays the game out as a Linux player's Steam copy under Proton (sandbox/demo-proton:
# the game in a Steam library of the sandbox home, Proton's prefix in a second library, a
# stand-in `steam` on PATH, no saved game path).
#   bash scripts/demo.sh [--proton] [--headless]
#   TARVSD_DEMO_PORT: the stand-in backend's first port to try (default 8765)
#   TARVSD_DEMO_FILLER_MB: the module archive's size (default 20; 6 headless; 430 is the real size)
#   TARVSD_DEMO_RATE_MBPS: the backend's pace in MB/s (default 4, so the progress can be
#   watched; 0 for full speed)
#   TARVSD_DEMO_LAUNCHER_VERSION: the launcher release the backend offers (default 35, so
#   the update banner shows; a click on it opens the stand-in download page)
set -euo pipefail
cd "$(dirname "$0")/.."
headless=0 layout=windows
[ -n "${DISPLAY:-}" ] || headless=1
for arg in "$@"; do
  case "$arg" in
    --headless) headless=1 ;;
    --proton) layout=proton ;;
    *) echo "usage: bash scripts/demo.sh [--proton] [--headless]" >&2; exit 2 ;;
  esac
done
default_filler=20
[ "$headless" = 0 ] || default_filler=6

source scripts/lib/sandbox.sh
sandbox_build
box="$PWD/sandbox/demo"
[ "$layout" = windows ] || box="$PWD/sandbox/demo-$layout"
port=$(sandbox_free_port "${TARVSD_DEMO_PORT:-8765}")
sandbox_prepare "$box" "$port" "${TARVSD_DEMO_FILLER_MB:-$default_filler}" "${TARVSD_DEMO_LAUNCHER_VERSION:-35}" \
  "$layout"
sandbox_start "$box" "$port" "${TARVSD_DEMO_RATE_MBPS:-4}"

if [ "$headless" = 0 ]; then
  echo "launcher in $box/bin (its log: tarvsd_launcher_log.txt); game folder $SANDBOX_GAME"
  (cd "$box/bin" && exec ./tarvsd-launcher)
  exit 0
fi
echo "no display: walking through the launcher on a virtual X server"
status=0
xvfb-run -a -s "-screen 0 1280x720x24 -nolisten tcp" bash scripts/lib/demo-walk.sh "$box" || status=$?
echo "screenshots in $box/screenshots; logs: $box/devserver.log, $box/bin/tarvsd_launcher_log.txt"
exit "$status"

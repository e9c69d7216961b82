# shellcheck shell=bash
# Run by scripts/windows-cross.sh on a virtual X server: unzips the players' package into an
# empty folder, starts its launcher there in a fresh Wine prefix (nothing else on its search
# path: the build's folders are not reachable by name), waits for its window and saves it.
#   bash scripts/lib/windows-package-check.sh ZIP WORK SCREENSHOT
set -uo pipefail
zip=$1 work=$2 screenshot=$3
source "$(dirname "$0")/wine.sh"
rm -rf "$work"
mkdir -p "$work/player" "$work/home"
export HOME="$work/home"  # the fresh prefix links its user folders here, not to the real home
unzip -q "$zip" -d "$work/player"
# A fresh prefix with Wine's X11 driver, as a player's PC has a display.
wine_start "$work/wineprefix" x11
unset WINEPATH
launcher="$work/player/TarveshDrovane/tarvsd-launcher-packaged.exe"
(cd "$work/player/TarveshDrovane" && exec wine "$launcher") >"$work/launcher.out" 2>&1 &
pid=$!
status=1
for _ in $(seq 1 120); do
  if wid=$(xdotool search --onlyvisible --name '^Tarvesh Drovane$' 2>/dev/null | head -1) && [ -n "$wid" ]; then
    sleep 3  # the background picture arrives a moment after the window
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    /usr/bin/import -window root -crop "${WIDTH}x${HEIGHT}+${X}+${Y}" +repage "$screenshot"
    # A window that came up and then crashed is no pass: Wine reports the fault in the output
    # (and keeps the process while its crash dialog stands).
    if grep -q "Unhandled\|starting debugger" "$work/launcher.out"; then
      echo "package check: FAILED, the launcher's window appeared, then the launcher crashed ($screenshot, output in $work/launcher.out)" >&2
      grep -m3 "Unhandled\|starting debugger" "$work/launcher.out" >&2
      break
    fi
    echo "package check: the launcher's window appeared from the unzipped package in a fresh Wine prefix ($screenshot)"
    status=0
    break
  fi
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.5
done
if [ "$status" != 0 ]; then
  /usr/bin/import -window root "$screenshot" 2>/dev/null || true
  echo "package check: FAILED, no launcher window within 60 s (output in $work/launcher.out)" >&2
fi
wine_stop
wait "$pid" 2>/dev/null || true
exit $status

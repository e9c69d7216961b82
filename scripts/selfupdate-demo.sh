#!/usr/bin/env bash
# The packaged launcher replacing itself, end to end in a sandbox. The stand-in backend
# offers launcher v35, whose executable is a copy of this build's packaged launcher (with a
# marker appended, so the swapped file can be told apart); a copy of the packaged launcher
# runs alone in sandbox/selfupdate-demo/td beside the sample's deployment.json. Click the
# banner "A newer launcher (v35) is available. Click here to update automatically." and
# answer Yes: the bar follows the download, the file is checked and swapped, the new build
# starts and the old one ends; at its start the new build removes the ".old" file.
# Nothing outside the sandbox is touched. Without a display the window opens on a virtual
# one (Xvfb) of its own, which outlives the old launcher so the new one can take over.
#   bash scripts/selfupdate-demo.sh
#   TARVSD_DEMO_PORT (default 8766), TARVSD_DEMO_RATE_MBPS (the backend's pace, default 8)
#   TARVSD_DEMO_AUTO=1: clicks by itself (xdotool), saves screenshots under
#   sandbox/selfupdate-demo/shots, checks the swap and ends.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/build-env.sh
port="${TARVSD_DEMO_PORT:-8766}"
rate="${TARVSD_DEMO_RATE_MBPS:-8}"
auto="${TARVSD_DEMO_AUTO:-0}"
bash scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev --target tarvsd-launcher-packaged tarvsd-devserver tarvsd-devserver-sample
box="$PWD/sandbox/selfupdate-demo"
rm -rf "$box"
mkdir -p "$box/td" "$box/served" "$box/appdata" "$box/home" "$box/shots"
exe_name=tarvsd-launcher-packaged
cp "build/bin/$exe_name" "$box/served/$exe_name"
printf '\nserved as launcher v35\n' >> "$box/served/$exe_name"   # bytes after the program change nothing
build/bin/tarvsd-devserver-sample --out "$box/data" --port "$port" --launcher-version 35 \
  --launcher-exe "$box/served/$exe_name" > /dev/null
cp "build/bin/$exe_name" "$box/td/"
cp "$box/data/deployment.json" "$box/td/"
export HOME="$box/home" APPDATA="$box/appdata"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; }
trap cleanup EXIT
build/bin/tarvsd-devserver --data "$box/data" --port "$port" --rate-mbps "$rate" > "$box/devserver.log" 2>&1 &
pids+=($!)
if [ -z "${DISPLAY:-}" ]; then
  n=99
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  Xvfb ":$n" -screen 0 1280x720x24 -nolisten tcp > /dev/null 2>&1 &
  pids+=($!)
  export DISPLAY=":$n"
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
fi
echo "stand-in backend on http://127.0.0.1:$port/ (requests logged to $box/devserver.log)"
echo "launcher log: $APPDATA/TarveshDrovane/tarvsd_launcher_log.txt"
"$box/td/$exe_name" &
old=$!

# The launcher that runs now from td/ (the old one until the swap, then the new one).
running() { pgrep -f -x "$box/td/$exe_name" | grep -v -x "$old" || true; }

if [ "$auto" != 1 ]; then
  wait "$old" || true
  # After a self-update the new build runs on: wait for it too.
  while [ -n "$(running)" ]; do sleep 1; done
  exit 0
fi

shot() { /usr/bin/import -window root "$box/shots/$1.png"; echo "screenshot $box/shots/$1.png"; }
window=""
for _ in $(seq 100); do
  window="$(xdotool search --name '^Tarvesh Drovane$' 2>/dev/null | head -1 || true)"
  [ -n "$window" ] && break
  sleep 0.1
done
[ -n "$window" ] || { echo "the launcher's window did not open" >&2; exit 1; }
sleep 2   # the update check runs 600 ms after the window opens
shot 1-banner
xdotool mousemove --window "$window" 150 466 click 1   # the banner's first line
for _ in $(seq 50); do
  question="$(xdotool search --name '^Update Launcher$' 2>/dev/null | head -1 || true)"
  [ -n "$question" ] && break
  sleep 0.1
done
[ -n "$question" ] || { echo "no question after the click on the banner" >&2; exit 1; }
shot 2-question
xdotool windowfocus --sync "$question" key Return   # Yes is the default answer
for i in 1 2 3; do sleep 0.7; shot "3-progress-$i"; done
wait "$old" || true
echo "the old launcher ended"
for _ in $(seq 100); do [ -n "$(running)" ] && break; sleep 0.1; done
new="$(running)"
[ -n "$new" ] || { echo "no new launcher runs" >&2; exit 1; }
pids+=("$new")
sleep 3
shot 4-new-launcher
cmp "$box/td/$exe_name" "$box/served/$exe_name" && echo "td/$exe_name is the served build"
if [ -e "$box/td/$exe_name.old" ]; then echo "leftover $exe_name.old still there" >&2; exit 1; fi
echo "no leftover beside the launcher: $(cd "$box/td" && printf '%s ' *)"
grep -a "SELF-UPDATE" "$APPDATA/TarveshDrovane/tarvsd_launcher_log.txt"

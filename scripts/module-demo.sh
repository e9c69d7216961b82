#!/usr/bin/env bash
# Tries the module channel end to end in a sandbox: the stand-in backend serves a sample
# module (v5) and shader pack, and a copy of the launcher runs with its settings,
# deployment settings and a stand-in game folder under sandbox/module-demo. Nothing outside
# the sandbox is touched. Without a display the window opens on a virtual one (Xvfb).
#   bash scripts/module-demo.sh   (TARVSD_DEMO_PORT picks the port, default 8765;
#   TARVSD_DEMO_FILLER_MB the archive's size, default 20; TARVSD_DEMO_RATE_MBPS the
#   backend's pace in MB/s, default 4, so the progress can be watched;
#   TARVSD_DEMO_LAUNCHER_VERSION the launcher release the backend offers, default 35, so the
#   update banner shows; a click on it opens the stand-in download page)
# The stand-in backend also serves the server list ("Server Status") and the where lookup,
# and a stand-in Discord records what the presence sidecar shows while the game runs
# (sandbox/module-demo/discord-activities.jsonl).
set -euo pipefail
cd "$(dirname "$0")/.."
filler="${TARVSD_DEMO_FILLER_MB:-20}"
rate="${TARVSD_DEMO_RATE_MBPS:-4}"
launcher_version="${TARVSD_DEMO_LAUNCHER_VERSION:-35}"
bash scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev
port="${TARVSD_DEMO_PORT:-8765}"
box="$PWD/sandbox/module-demo"
rm -rf "$box"
mkdir -p "$box/bin" "$box/game/Modules/Native"
# --native: the game's Native troops.txt and scripts.txt, which Play dresses and patches.
build/bin/tarvsd-devserver-sample --out "$box/data" --port "$port" --version 5 --filler-mb "$filler" \
  --native "$box/game/Modules/Native" --launcher-version "$launcher_version"
cp build/bin/tarvsd-launcher build/bin/tarvsd-presence "$box/bin/"
cp -r build/bin/bundled_assets "$box/bin/"
cp "$box/data/deployment.json" "$box/bin/deployment.json"
cp build/bin/tarvsd-fakegame "$box/game/mb_warband.exe"
# The game's log of an earlier run names the player: Play dresses the troops in that backend character.
printf 'Welcome Sir_Aldric to Tarvesh Drovane\r\nYour GUID is 1234567\r\n' > "$box/game/rgl_log.txt"
# The stand-in game stays up a minute and writes the same lines again, which the presence
# sidecar follows (the stand-in backend places GUID 1234567 on Tarvesh_Siege).
printf 'run_ms=60000\nrgl_log=Welcome Sir_Aldric to Tarvesh Drovane\nrgl_log=Your GUID is 1234567\n' \
  > "$box/game/fakegame_control.txt"
: > "$box/game/Modules/Native/module.ini"
# Profile 0 maps to the sample character: after Play the local armor service answers it
# (curl --http1.0 'http://127.0.0.1:5051/armor?profile_idx=0').
printf '{\n  "warband_path": "%s",\n  "profile_map": {"0": {"name": "Sir_Aldric", "guid": "1234567"}}\n}\n' \
  "$box/game/mb_warband.exe" > "$box/bin/launcher_config.json"
# The player's side of the machine, sandboxed too: home, Documents (engine settings that
# Play adjusts) and APPDATA (profiles).
mkdir -p "$box/home/Documents/Mount&Blade Warband" "$box/appdata/Mount&Blade Warband"
printf 'force_vsync = 1\r\nmax_framerate = 500\r\n' > "$box/home/Documents/Mount&Blade Warband/rgl_config.txt"
export HOME="$box/home" APPDATA="$box/appdata"

build/bin/tarvsd-devserver --data "$box/data" --port "$port" --rate-mbps "$rate" > "$box/devserver.log" 2>&1 &
server=$!
# The stand-in Discord: the launcher and its presence sidecar find its socket under
# XDG_RUNTIME_DIR.
mkdir -p "$box/discord" && chmod 700 "$box/discord"
build/bin/tarvsd-fakediscord --dir "$box/discord" --record "$box/discord-activities.jsonl" \
  > "$box/fakediscord.log" 2>&1 &
discord=$!
trap 'kill "$server" "$discord" 2>/dev/null || true' EXIT
export XDG_RUNTIME_DIR="$box/discord"
echo "stand-in backend on http://127.0.0.1:$port/ (requests logged to $box/devserver.log)"
echo "stand-in Discord in $box/discord (activities recorded in $box/discord-activities.jsonl)"
if [ -n "${DISPLAY:-}" ]; then
  "$box/bin/tarvsd-launcher"
else
  xvfb-run -a -s "-screen 0 1280x720x24 -nolisten tcp" "$box/bin/tarvsd-launcher"
fi

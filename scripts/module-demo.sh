#!/usr/bin/env bash
# Tries the module channel end to end in a sandbox: the stand-in backend serves a sample
# module (v5) and shader pack, and a copy of the launcher runs with its settings,
# deployment settings and a stand-in game folder under sandbox/module-demo. Nothing outside
# the sandbox is touched. Without a display the window opens on a virtual one (Xvfb).
#   bash scripts/module-demo.sh [--filler-mb N]   (TARVSD_DEMO_PORT picks the port, default 8765)
set -euo pipefail
cd "$(dirname "$0")/.."
filler=20
[ "${1:-}" = "--filler-mb" ] && filler="$2"
bash scripts/install-deps.sh
cmake --preset dev >/dev/null
cmake --build --preset dev
port="${TARVSD_DEMO_PORT:-8765}"
box="$PWD/sandbox/module-demo"
rm -rf "$box"
mkdir -p "$box/bin" "$box/game/Modules/Native"
build/bin/tarvsd-devserver-sample --out "$box/data" --port "$port" --version 5 --filler-mb "$filler"
cp build/bin/tarvsd-launcher "$box/bin/"
cp -r build/bin/bundled_assets "$box/bin/"
cp "$box/data/deployment.json" "$box/bin/deployment.json"
cp build/bin/tarvsd-fakegame "$box/game/mb_warband.exe"
: > "$box/game/Modules/Native/module.ini"
printf '{\n  "warband_path": "%s"\n}\n' "$box/game/mb_warband.exe" > "$box/bin/launcher_config.json"

build/bin/tarvsd-devserver --data "$box/data" --port "$port" > "$box/devserver.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
echo "stand-in backend on http://127.0.0.1:$port/ (requests logged to $box/devserver.log)"
if [ -n "${DISPLAY:-}" ]; then
  "$box/bin/tarvsd-launcher"
else
  xvfb-run -a -s "-screen 0 1280x720x24 -nolisten tcp" "$box/bin/tarvsd-launcher"
fi

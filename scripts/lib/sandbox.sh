# Sourced by scripts/demo.sh: builds what the demo runs and lays out a sandbox folder with
# the stand-in backend's data, a game folder with the stand-in game and synthetic Native
# files, the player's home (Documents, APPDATA with a profiles.dat), and a copy of the
# launcher whose deployment.json points at the stand-ins. Everything the demo writes stays
# inside the sandbox folder.

SANDBOX_TARGETS=(tarvsd-launcher tarvsd-presence tarvsd-devserver tarvsd-devserver-sample tarvsd-fakegame
  tarvsd-fakediscord)

# Installs what is missing and builds the programs the demo runs (CMAKE_BUILD_PARALLEL_LEVEL
# limits the build's jobs).
sandbox_build() {
  bash scripts/install-deps.sh
  source scripts/lib/build-env.sh
  cmake --preset dev >/dev/null
  cmake --build --preset dev --target "${SANDBOX_TARGETS[@]}"
}

# A loopback port nobody answers on, from $1 up.
sandbox_free_port() {
  local port=$1
  while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do
    port=$((port + 1))
  done
  echo "$port"
}

# sandbox_prepare BOX PORT FILLER_MB LAUNCHER_VERSION: a fresh sandbox (an earlier one is
# wiped) whose backend offers that launcher release.
sandbox_prepare() {
  local box=$1 port=$2 filler=$3 launcher_version=$4
  rm -rf "$box"
  mkdir -p "$box/bin" "$box/game/Modules/Native" "$box/tmp"
  local docs="$box/home/Documents/Mount&Blade Warband" appdata="$box/appdata/Mount&Blade Warband"
  mkdir -p "$docs" "$appdata"
  # --native: the game's Native troops.txt and scripts.txt, which Play dresses and patches;
  # --profiles: the game's profiles.dat, whose favourites Play seeds with the official servers.
  build/bin/tarvsd-devserver-sample --out "$box/data" --port "$port" --version 5 --filler-mb "$filler" \
    --native "$box/game/Modules/Native" --profiles "$appdata/profiles.dat" --launcher-version "$launcher_version" \
    >/dev/null
  cp build/bin/tarvsd-launcher build/bin/tarvsd-presence "$box/bin/"
  cp -r build/bin/bundled_assets "$box/bin/"
  cp "$box/data/deployment.json" "$box/bin/deployment.json"
  cp build/bin/tarvsd-fakegame "$box/game/mb_warband.exe"
  # The game's log of an earlier run names the player: Play dresses the troops in that
  # backend character.
  printf 'Welcome Sir_Aldric to Tarvesh Drovane\r\nYour GUID is 1234567\r\n' >"$box/game/rgl_log.txt"
  # The stand-in game stays up a minute (or until game/stop_game exists), notes how it was
  # started in game/started.txt and writes the same lines again, which the presence sidecar
  # follows (the stand-in backend places GUID 1234567 on Tarvesh_Siege).
  printf '%s\n' run_ms=60000 stop_file=stop_game record=started.txt \
    'rgl_log=Welcome Sir_Aldric to Tarvesh Drovane' 'rgl_log=Your GUID is 1234567' \
    >"$box/game/fakegame_control.txt"
  : >"$box/game/Modules/Native/module.ini"
  # Profile 0 maps to the sample character: after Play the local armor service answers it
  # (curl --http1.0 'http://127.0.0.1:5051/armor?profile_idx=0').
  printf '{\n  "warband_path": "%s",\n  "profile_map": {"0": {"name": "Sir_Aldric", "guid": "1234567"}}\n}\n' \
    "$box/game/mb_warband.exe" >"$box/bin/launcher_config.json"
  # Engine settings that Play adjusts.
  printf 'force_vsync = 1\r\nmax_framerate = 500\r\n' >"$docs/rgl_config.txt"
}

# sandbox_start BOX PORT RATE_MBPS: points the environment into the sandbox and starts the
# stand-in backend (requests logged to BOX/devserver.log) and the stand-in Discord
# (activities recorded in BOX/discord-activities.jsonl). Both end with the calling script.
sandbox_start() {
  local box=$1 port=$2 rate=$3
  # An X display keeps its credentials when HOME moves into the sandbox.
  if [ -n "${DISPLAY:-}" ] && [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
    export XAUTHORITY="$HOME/.Xauthority"
  fi
  export HOME="$box/home" APPDATA="$box/appdata" TMPDIR="$box/tmp"
  export XDG_CONFIG_HOME="$box/home/.config" XDG_CACHE_HOME="$box/home/.cache" XDG_DATA_HOME="$box/home/.local/share"
  # The launcher and its presence sidecar find the stand-in Discord's socket under
  # XDG_RUNTIME_DIR; a Wayland socket is not there any more, so Qt talks X11.
  mkdir -p "$box/discord" && chmod 700 "$box/discord"
  export XDG_RUNTIME_DIR="$box/discord"
  unset WAYLAND_DISPLAY

  build/bin/tarvsd-devserver --data "$box/data" --port "$port" --rate-mbps "$rate" >"$box/devserver.log" 2>&1 &
  SANDBOX_PIDS=($!)
  build/bin/tarvsd-fakediscord --dir "$box/discord" --record "$box/discord-activities.jsonl" \
    >"$box/fakediscord.log" 2>&1 &
  SANDBOX_PIDS+=($!)
  trap 'kill "${SANDBOX_PIDS[@]}" 2>/dev/null || true' EXIT
  local tries=0
  until grep -q '^serving' "$box/devserver.log" 2>/dev/null && [ -S "$box/discord/discord-ipc-0" ]; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 "${SANDBOX_PIDS[@]}" 2>/dev/null; then
      echo "the stand-ins did not start:" >&2
      cat "$box/devserver.log" "$box/fakediscord.log" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "stand-in backend on http://127.0.0.1:$port/ (requests logged to $box/devserver.log)"
  echo "stand-in Discord in $box/discord (activities recorded in $box/discord-activities.jsonl)"
}

# ---- The Windows launcher under Wine (scripts/demo.sh --windows) ---------------------------
# The stand-in backend runs on this machine (Wine programs reach its 127.0.0.1); the launcher,
# its presence sidecar, the stand-in game and the stand-in Discord (on the named pipe) are the
# Windows builds, run in a Wine prefix of the sandbox's own. The game is found as a player's
# Steam copy is: Steam's registry value names its folder, whose libraryfolders.vdf names the
# library that holds the game's app manifest and folder.

SANDBOX_WINDOWS_TARGETS=(tarvsd-launcher tarvsd-presence tarvsd-fakegame tarvsd-fakediscord)

# Builds the stand-in backend for this machine and the Windows programs (the Windows
# libraries are built first when missing); sets SANDBOX_WINDOWS_LIBS to their prefix.
sandbox_build_windows() {
  bash scripts/install-deps.sh
  source scripts/lib/build-env.sh
  cmake --preset dev >/dev/null
  cmake --build --preset dev --target tarvsd-devserver tarvsd-devserver-sample
  if ! SANDBOX_WINDOWS_LIBS=$(bash scripts/windows-deps.sh --print-prefix 2>/dev/null); then
    SANDBOX_WINDOWS_LIBS=$(bash scripts/windows-deps.sh | tail -n 1)
  fi
  export TARVSD_WINDOWS_PREFIX=$SANDBOX_WINDOWS_LIBS
  cmake --preset windows-cross >/dev/null
  cmake --build --preset windows-cross --target "${SANDBOX_WINDOWS_TARGETS[@]}"
}

# The name Wine gives a path of this machine: drive Z: is the root of the file system.
sandbox_windows_path() {
  local p=$1
  echo "Z:${p//\//\\}"
}

# sandbox_prepare_windows BOX PORT FILLER_MB LAUNCHER_VERSION: like sandbox_prepare, with the
# Windows programs in BOX/bin and the game in a Steam library. What goes into the Wine user's
# folders (profiles.dat, rgl_config.txt) waits in BOX/staging until the prefix exists.
sandbox_prepare_windows() {
  local box=$1 port=$2 filler=$3 launcher_version=$4
  local game="$box/library/steamapps/common/MountBlade Warband"
  rm -rf "$box"
  mkdir -p "$box/bin" "$box/steam/steamapps" "$game/Modules/Native" "$box/staging" "$box/home"
  build/bin/tarvsd-devserver-sample --out "$box/data" --port "$port" --version 5 --filler-mb "$filler" \
    --native "$game/Modules/Native" --profiles "$box/staging/profiles.dat" --launcher-version "$launcher_version" \
    >/dev/null
  source scripts/lib/windows-package.sh
  windows_stage "$box/bin" "$SANDBOX_WINDOWS_LIBS" build-windows-cross/bin/tarvsd-launcher.exe \
    build-windows-cross/bin/tarvsd-presence.exe
  cp -r build-windows-cross/bin/bundled_assets "$box/bin/"
  cp "$box/data/deployment.json" "$box/bin/deployment.json"
  cp build-windows-cross/bin/tarvsd-fakegame.exe "$game/mb_warband.exe"
  cp build-windows-cross/bin/tarvsd-fakediscord.exe "$box/"
  printf 'Welcome Sir_Aldric to Tarvesh Drovane\r\nYour GUID is 1234567\r\n' >"$game/rgl_log.txt"
  printf '%s\n' run_ms=60000 stop_file=stop_game record=started.txt \
    'rgl_log=Welcome Sir_Aldric to Tarvesh Drovane' 'rgl_log=Your GUID is 1234567' \
    >"$game/fakegame_control.txt"
  : >"$game/Modules/Native/module.ini"
  # No warband_path: the launcher finds the game itself.
  printf '{\n  "profile_map": {"0": {"name": "Sir_Aldric", "guid": "1234567"}}\n}\n' >"$box/bin/launcher_config.json"
  printf 'force_vsync = 1\r\nmax_framerate = 500\r\n' >"$box/staging/rgl_config.txt"
  # Steam's files as Steam writes them: the root's library list names a second library
  # (backslashes doubled), which holds the game's app manifest.
  local library
  library=$(sandbox_windows_path "$box/library")
  printf '"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"%s"\n\t\t"apps"\n\t\t{\n\t\t}\n\t}\n\t"1"\n\t{\n\t\t"path"\t\t"%s"\n\t\t"apps"\n\t\t{\n\t\t\t"48700"\t\t"1073741824"\n\t\t}\n\t}\n}\n' \
    "$(sandbox_windows_path "$box/steam" | sed 's/\\/\\\\/g')" "$(sed 's/\\/\\\\/g' <<<"$library")" \
    >"$box/steam/steamapps/libraryfolders.vdf"
  printf '"AppState"\n{\n\t"appid"\t\t"48700"\n\t"name"\t\t"Mount & Blade: Warband"\n\t"installdir"\t\t"MountBlade Warband"\n}\n' \
    >"$box/library/steamapps/appmanifest_48700.acf"
  SANDBOX_GAME=$game
}

# sandbox_start_windows BOX PORT RATE_MBPS: the stand-in backend, on this machine. The
# sandbox's home holds what the Wine prefix links its user folders to.
sandbox_start_windows() {
  local box=$1 port=$2 rate=$3
  if [ -n "${DISPLAY:-}" ] && [ -z "${XAUTHORITY:-}" ] && [ -f "$HOME/.Xauthority" ]; then
    export XAUTHORITY="$HOME/.Xauthority"
  fi
  export HOME="$box/home" TMPDIR="$box/tmp"
  mkdir -p "$TMPDIR"
  unset APPDATA WAYLAND_DISPLAY
  build/bin/tarvsd-devserver --data "$box/data" --port "$port" --rate-mbps "$rate" >"$box/devserver.log" 2>&1 &
  SANDBOX_PIDS=($!)
  trap 'kill "${SANDBOX_PIDS[@]}" 2>/dev/null || true' EXIT
  local tries=0
  until grep -q '^serving' "$box/devserver.log" 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 100 ] || ! kill -0 "${SANDBOX_PIDS[@]}" 2>/dev/null; then
      echo "the stand-in backend did not start:" >&2
      cat "$box/devserver.log" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "stand-in backend on http://127.0.0.1:$port/ (requests logged to $box/devserver.log)"
}

# sandbox_wine_start BOX: on the current display, the sandbox's Wine prefix (made at the first
# run) with Steam's registry value, the player's files in the Wine user's folders and the
# stand-in Discord on its pipe. Sets SANDBOX_APPDATA and SANDBOX_DOCUMENTS (this machine's
# names of the Wine user's folders).
sandbox_wine_start() {
  local box=$1
  source scripts/lib/wine.sh
  wine_start "$box/wineprefix" x11
  wine reg add 'HKCU\Software\Valve\Steam' /v SteamPath /t REG_SZ /d "$(sandbox_windows_path "$box/steam")" /f \
    </dev/null >/dev/null 2>&1
  local appdata profile
  appdata=$(wine cmd /c 'echo %APPDATA%' </dev/null 2>/dev/null | tr -d '\r')
  profile=$(wine cmd /c 'echo %USERPROFILE%' </dev/null 2>/dev/null | tr -d '\r')
  SANDBOX_APPDATA=$(winepath -u "$appdata" 2>/dev/null)
  SANDBOX_DOCUMENTS=$(winepath -u "$profile\\Documents" 2>/dev/null)
  mkdir -p "$SANDBOX_APPDATA/Mount&Blade Warband" "$SANDBOX_DOCUMENTS/Mount&Blade Warband"
  cp "$box/staging/profiles.dat" "$SANDBOX_APPDATA/Mount&Blade Warband/"
  cp "$box/staging/rgl_config.txt" "$SANDBOX_DOCUMENTS/Mount&Blade Warband/"
  (cd "$box" && exec wine ./tarvsd-fakediscord.exe --record "$(sandbox_windows_path "$box/discord-activities.jsonl")") \
    >"$box/fakediscord.log" 2>&1 </dev/null &
  local tries=0
  until grep -q 'listening' "$box/fakediscord.log" 2>/dev/null; do
    tries=$((tries + 1))
    if [ $tries -gt 300 ]; then
      echo "the stand-in Discord did not start:" >&2
      cat "$box/fakediscord.log" >&2
      return 1
    fi
    sleep 0.1
  done
  echo "stand-in Discord on \\\\.\\pipe\\discord-ipc-0 (activities recorded in $box/discord-activities.jsonl)"
}

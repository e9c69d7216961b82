# shellcheck shell=bash
# Sourced by scripts/demo.sh: builds what the demo runs and lays out a sandbox folder with
# the stand-in backend's data, a game folder with the stand-in game and synthetic Native
# files, the player's home (Documents, APPDATA with a profiles.dat), and a copy of the
# launcher whose deployment.json points at the stand-ins. Everything the demo writes stays
# inside the sandbox folder. The Proton layout instead puts the game where Steam for Linux
# installs it and the player's files in Proton's prefix, in a second Steam library, with a
# stand-in `steam` on PATH; the launcher has no saved game path and finds the game itself.
# Either way the layout's places are exported for the walk: SANDBOX_GAME (the game folder),
# SANDBOX_PROFILES, SANDBOX_RGL_CONFIG, SANDBOX_USER_REG and SANDBOX_STEAM_CALLS (the last two
# empty for the usual layout).

SANDBOX_TARGETS=(tarvsd-launcher tarvsd-presence tarvsd-devserver tarvsd-devserver-sample tarvsd-fakegame
  tarvsd-fakediscord tarvsd-fakesteam)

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

# sandbox_prepare BOX PORT FILLER_MB LAUNCHER_VERSION [LAYOUT]: a fresh sandbox (an earlier
# one is wiped) whose backend offers that launcher release. LAYOUT: "windows" (the default:
# a game folder anywhere, APPDATA and Documents as on Windows) or "proton".
sandbox_prepare() {
  local box=$1 port=$2 filler=$3 launcher_version=$4 layout=${5:-windows}
  rm -rf "$box"
  mkdir -p "$box/bin" "$box/tmp" "$box/appdata"
  local game docs roaming saved_path=""
  SANDBOX_USER_REG="" SANDBOX_STEAM_CALLS=""
  if [ "$layout" = proton ]; then
    # Steam for Linux in the player's home; the game in its first library, Proton's prefix
    # (made by the game's first start) in a second one, as Steam does when it puts the
    # prefix on another drive.
    local root="$box/home/.local/share/Steam" library2="$box/library2"
    local pfx="$library2/steamapps/compatdata/48700/pfx"
    game="$root/steamapps/common/MountBlade Warband"
    mkdir -p "$root/steamapps" "$library2/steamapps"
    printf '"libraryfolders"\n{\n\t"0"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n\t"1"\n\t{\n\t\t"path"\t\t"%s"\n\t}\n}\n' \
      "$root" "$library2" >"$root/steamapps/libraryfolders.vdf"
    printf '"AppState"\n{\n\t"appid"\t\t"48700"\n\t"installdir"\t\t"MountBlade Warband"\n}\n' \
      >"$root/steamapps/appmanifest_48700.acf"
    docs="$pfx/drive_c/users/steamuser/Documents/Mount&Blade Warband"
    roaming="$pfx/drive_c/users/steamuser/AppData/Roaming/Mount&Blade Warband"
    mkdir -p "$docs" "$roaming" "$pfx/drive_c/users/Public"
    printf '%s\n' 'WINE REGISTRY Version 2' ';; All keys relative to \\User\\S-1-5-21-0-0-0-1000' '' '#arch=win64' '' \
      '[Software\\Wine] 1700000000' '#time=1da0ed8b8b4a000' '"Version"="win10"' >"$pfx/user.reg"
    SANDBOX_USER_REG="$pfx/user.reg"
    # The stand-in Steam, first on PATH: it notes how it was asked and starts the game as
    # Proton does (under its Windows path, with SteamGameId=48700).
    SANDBOX_STEAM_CALLS="$box/steam-calls.txt"
    mkdir -p "$box/steam-bin"
    cp build/bin/tarvsd-fakesteam "$box/steam-bin/steam"
    printf '%s\n' "record=$SANDBOX_STEAM_CALLS" "game=$game/mb_warband.exe" kind=proton \
      >"$box/steam-bin/fakesteam_control.txt"
  else
    game="$box/game"
    docs="$box/home/Documents/Mount&Blade Warband"
    roaming="$box/appdata/Mount&Blade Warband"
    saved_path="$game/mb_warband.exe"
    mkdir -p "$docs" "$roaming"
  fi
  mkdir -p "$game/Modules/Native"
  SANDBOX_GAME=$game SANDBOX_PROFILES="$roaming/profiles.dat" SANDBOX_RGL_CONFIG="$docs/rgl_config.txt"
  export SANDBOX_GAME SANDBOX_PROFILES SANDBOX_RGL_CONFIG SANDBOX_USER_REG SANDBOX_STEAM_CALLS
  # --native: the game's Native troops.txt and scripts.txt, which Play dresses and patches;
  # --profiles: the game's profiles.dat, whose favourites Play seeds with the official servers.
  build/bin/tarvsd-devserver-sample --out "$box/data" --port "$port" --version 5 --filler-mb "$filler" \
    --native "$game/Modules/Native" --profiles "$SANDBOX_PROFILES" --launcher-version "$launcher_version" \
    >/dev/null
  cp build/bin/tarvsd-launcher build/bin/tarvsd-presence "$box/bin/"
  cp -r build/bin/bundled_assets "$box/bin/"
  cp "$box/data/deployment.json" "$box/bin/deployment.json"
  cp build/bin/tarvsd-fakegame "$game/mb_warband.exe"
  [ "$layout" != proton ] || : >"$game/steam_api.dll"
  # The game's log of an earlier run names the player: Play dresses the troops in that
  # backend character.
  printf 'Welcome Sir_Aldric to Tarvesh Drovane\r\nYour GUID is 1234567\r\n' >"$game/rgl_log.txt"
  # The stand-in game stays up a minute (or until stop_game exists in its folder), notes how
  # it was started in started.txt there and writes the same lines again, which the presence
  # sidecar follows (the stand-in backend places GUID 1234567 on Tarvesh_Siege).
  printf '%s\n' run_ms=60000 stop_file=stop_game record=started.txt \
    'rgl_log=Welcome Sir_Aldric to Tarvesh Drovane' 'rgl_log=Your GUID is 1234567' \
    >"$game/fakegame_control.txt"
  : >"$game/Modules/Native/module.ini"
  # Profile 0 maps to the sample character: after Play the local armor service answers it
  # (curl --http1.0 'http://127.0.0.1:5051/armor?profile_idx=0'). The usual layout keeps
  # its game path in the settings (nothing would find a game there).
  {
    printf '{\n'
    [ -z "$saved_path" ] || printf '  "warband_path": "%s",\n' "$saved_path"
    printf '  "profile_map": {"0": {"name": "Sir_Aldric", "guid": "1234567"}}\n}\n'
  } >"$box/bin/launcher_config.json"
  # Engine settings that Play adjusts.
  printf 'force_vsync = 1\r\nmax_framerate = 500\r\n' >"$SANDBOX_RGL_CONFIG"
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
  # The Proton layout's stand-in Steam.
  [ ! -d "$box/steam-bin" ] || export PATH="$box/steam-bin:$PATH"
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
    "$(sandbox_windows_path "$box/steam" | sed 's/\\/\\\\/g')" "${library//\\/\\\\}" \
    >"$box/steam/steamapps/libraryfolders.vdf"
  printf '"AppState"\n{\n\t"appid"\t\t"48700"\n\t"name"\t\t"Mount & Blade: Warband"\n\t"installdir"\t\t"MountBlade Warband"\n}\n' \
    >"$box/library/steamapps/appmanifest_48700.acf"
  # The player's files go into the Wine user's folders: sandbox_wine_start sets their places.
  SANDBOX_GAME=$game SANDBOX_USER_REG="" SANDBOX_STEAM_CALLS=""
  export SANDBOX_GAME SANDBOX_USER_REG SANDBOX_STEAM_CALLS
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
# stand-in Discord on its pipe. Sets SANDBOX_PROFILES and SANDBOX_RGL_CONFIG (this machine's
# names of those files in the Wine user's folders).
sandbox_wine_start() {
  local box=$1
  source scripts/lib/wine.sh
  wine_start "$box/wineprefix" x11
  wine reg add 'HKCU\Software\Valve\Steam' /v SteamPath /t REG_SZ /d "$(sandbox_windows_path "$box/steam")" /f \
    </dev/null >/dev/null 2>&1
  local appdata profile
  appdata=$(wine cmd /c 'echo %APPDATA%' </dev/null 2>/dev/null | tr -d '\r')
  profile=$(wine cmd /c 'echo %USERPROFILE%' </dev/null 2>/dev/null | tr -d '\r')
  local roaming docs
  roaming="$(winepath -u "$appdata" 2>/dev/null)/Mount&Blade Warband"
  docs="$(winepath -u "$profile\\Documents" 2>/dev/null)/Mount&Blade Warband"
  mkdir -p "$roaming" "$docs"
  cp "$box/staging/profiles.dat" "$roaming/"
  cp "$box/staging/rgl_config.txt" "$docs/"
  SANDBOX_PROFILES="$roaming/profiles.dat" SANDBOX_RGL_CONFIG="$docs/rgl_config.txt"
  export SANDBOX_PROFILES SANDBOX_RGL_CONFIG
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
  printf '%s\n' "stand-in Discord on \\\\.\\pipe\\discord-ipc-0 (activities recorded in $box/discord-activities.jsonl)"
}

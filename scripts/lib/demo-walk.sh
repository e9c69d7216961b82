# shellcheck shell=bash
# Run by scripts/demo.sh on a virtual X server with a session bus: starts the sandbox's
# launcher, walks through its main flows with xdotool as a player would (on Linux with the
# keyboard alone: Tab to the entry whose accessible name AT-SPI reads, then Return, so a
# change of layout does not break the walk; Return in the message boxes), saves a screenshot
# of each step under BOX/screenshots and prints one line per flow, each checked by the
# files and logs the flow leaves behind. At the end the launcher is started again at each
# scale factor (QT_SCALE_FACTOR 1, 1.25, 1.5, 2) for a screenshot of its whole window.
# Exit status 1 when a flow failed. The game's places come from scripts/lib/sandbox.sh
# (SANDBOX_*). With --windows the sandbox is the Windows one: the launcher runs under Wine
# (walked with clicks at the entries' places), and the start also checks that it found the
# game through Steam's registry value and library files.
#   bash scripts/lib/demo-walk.sh BOX [--windows]
set -uo pipefail
box=$1
windows=0
[ "${2:-}" != "--windows" ] || windows=1
shots="$box/screenshots"
if [ "$windows" = 1 ]; then
  # The Wine prefix, the player's files in its user folders and the stand-in Discord.
  source scripts/lib/sandbox.sh
  sandbox_wine_start "$box" || exit 1
fi
game=$SANDBOX_GAME
module="$game/Modules/Tarvesh Drovane"
profiles=$SANDBOX_PROFILES
rgl_config=$SANDBOX_RGL_CONFIG
user_reg=$SANDBOX_USER_REG
steam_calls=$SANDBOX_STEAM_CALLS
served="$box/devserver.log"
activities="$box/discord-activities.jsonl"
launcher_log="$box/bin/tarvsd_launcher_log.txt"
mkdir -p "$shots"
cp "$profiles" "$box/profiles.dat.before"
cp "$rgl_config" "$box/rgl_config.txt.before"
failed=0

# Under Wine (no AT-SPI bridge there) the entries are clicked where they stand in the
# 1200 x 600 window (a point inside each text).
PLAY_AT=(100 212)
MARKET_AT=(120 340)
SERVERS_AT=(120 384)
# "Repair module", beside "Uninstall module" under the menu.
REPAIR_AT=(255 491)
# The server status view's "‹  Back" link, at the panel's top-right corner.
SERVERS_BACK_AT=(1140 32)
if [ "$windows" = 0 ]; then
  # What the Linux walk reads the entries through: the session's accessibility bus, on
  # before the launcher starts.
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null || exit 1
fi

# wait_until SECONDS COMMAND...: runs COMMAND every 0.2 s until it succeeds; false when
# it has not within SECONDS.
wait_until() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}

# shot NAME: the launcher's part of the screen (with the message box over it, if any) as
# BOX/screenshots/NAME.png; sets $shot and adds it to the flow's $taken.
taken=()
shot() {
  shot="$shots/$1.png"
  local area=()
  [ -z "${window_area:-}" ] || area=(-crop "$window_area" +repage)
  /usr/bin/import -window root "${area[@]}" "$shot"
  taken+=("$shot")
}

# report FLOW OK WHAT: one line per flow with its screenshots; a failed flow fails the run.
report() {
  local status=ok label=screenshot
  if [ "$2" != 1 ]; then
    status=FAILED
    failed=1
  fi
  [ ${#taken[@]} -lt 2 ] || label=screenshots
  echo "$1: $status ($3) — $label ${taken[*]}"
  taken=()
}

# click X Y: a left click at a point of the launcher's window.
click() { xdotool mousemove --window "$wid" "$1" "$2" click 1; }

# key KEY: a key press in the launcher's window.
key() { timeout 5 xdotool windowfocus --sync "$wid" key "$1"; }

# press NAME X Y: the entry named NAME: on Linux, Tab until the launcher's focused entry is
# NAME (its accessible name, read through AT-SPI), then Return; under Wine a click at X Y.
press() {
  if [ "$windows" = 1 ]; then
    click "$2" "$3"
    return
  fi
  timeout 5 xdotool windowfocus --sync "$wid" || return 1
  /usr/bin/python3 scripts/lib/focus-by-name.py "$1" 20 && key Return
}

# The window of the given title (exactly); sets $found.
find_window() { found=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -1) && [ -n "$found" ]; }

served_count() { grep -c -- "$1" "$served" || true; }
served_more() { [ "$(served_count "$1")" -gt "$2" ]; }
has_line() { grep -q -- "$2" "$1" 2>/dev/null; }
# The download grows under a temporary name beside the archive's .part_dl (renamed to it once verified).
part_growing() { [ -n "$(find "$game/Modules" -maxdepth 1 -name '*.part_dl*' -size +256k 2>/dev/null)" ]; }
file_has_data() { [ -s "$1" ]; }
# Lets the window paint what it was just given (the checks above see files, not pixels).
settle() { sleep 0.4; }

if [ "$windows" = 1 ]; then
  (cd "$box/bin" && exec wine ./tarvsd-launcher.exe) >"$box/launcher.out" 2>&1 </dev/null &
else
  (cd "$box/bin" && QT_QPA_PLATFORM=xcb exec ./tarvsd-launcher) >"$box/launcher.out" 2>&1 &
fi
launcher=$!

finish() {
  # The stand-in game ends on its stop file; the presence sidecar is the launcher's child.
  touch "$game/stop_game"
  if [ "$windows" = 1 ]; then
    wine_stop  # every Windows program of the sandbox's prefix
  else
    local children
    children=$(pgrep -P "$launcher" || true)
    # shellcheck disable=SC2086  # the children's ids, one word each
    kill "$launcher" $children 2>/dev/null || true
  fi
  wait "$launcher" 2>/dev/null || true
}
trap finish EXIT

# 1. The main window at start, once the update check and the first server poll have asked
# the stand-in backend.
ok=0
start_wait=20
[ "$windows" = 0 ] || start_wait=60  # Wine maps the program and its DLLs first
if wait_until "$start_wait" find_window "Tarvesh Drovane"; then
  wid=$found
  eval "$(xdotool getwindowgeometry --shell "$wid")"
  window_area="${WIDTH}x${HEIGHT}+${X}+${Y}"
  wait_until 10 has_line "$served" "launcher-dev/manifest.json" && wait_until 10 has_line "$served" "/api/servers" &&
    ok=1
fi
if [ -z "${wid:-}" ]; then
  shot 01-start
  report start 0 "no launcher window within $start_wait s; see $box/launcher.out"
  exit 1
fi
settle
shot 01-start
found="window shown; the update check and the first server poll asked the backend"
if [ -n "$steam_calls" ]; then
  # No saved game path: the launcher found the Steam copy by itself.
  if has_line "$launcher_log" "warband installs found: $game/mb_warband.exe"; then
    found="$found; found the game in the Steam library by itself"
  else
    ok=0 found="the launcher did not find $game/mb_warband.exe by itself"
  fi
elif [ "$windows" = 1 ]; then
  # No saved game path: found as a Steam copy through the registry and the library list.
  if has_line "$launcher_log" 'library\\steamapps\\common\\MountBlade Warband\\mb_warband.exe'; then
    found="$found; found the game through Steam's registry value and library files"
  else
    ok=0 found="the launcher did not find the game through Steam"
  fi
fi
report start "$ok" "$found"

# 2. Install the module: Play asks, Return answers Yes, the archive downloads and unpacks.
ok=0
step="no install question after Play"
press Play "${PLAY_AT[@]}"
if wait_until 10 find_window "Install the module"; then
  settle
  shot 02-install-question
  timeout 5 xdotool windowfocus --sync "$found" key Return
  step="no download started"
  if wait_until 20 part_growing; then
    settle
    shot 03-install-progress
    step="module.ini not installed"
    if wait_until 60 test -f "$module/module.ini"; then
      step="no version marker"
      wait_until 10 test -f "$module/tarvsd_module_version.json" && ok=1 &&
        step="Yes answered, archive downloaded, module.ini and version marker in Modules/Tarvesh Drovane"
    fi
    settle
    shot 04-installed
  fi
else
  shot 02-install-question
fi
report install "$ok" "$step"

# 3. Play resumes after the install: the game's files are dressed and the stand-in game runs.
ok=0
step="the stand-in game did not start"
if wait_until 30 file_has_data "$game/started.txt"; then
  step="game started but its rgl_log.txt is not rewritten"
  if [ "$game/rgl_log.txt" -nt "$box/profiles.dat.before" ]; then
    step="game started but profiles.dat is unchanged"
    if ! cmp -s "$profiles" "$box/profiles.dat.before" && has_line "$launcher_log" "favourites: patched"; then
      step="game started, profiles.dat seeded, but the module's troops.txt not dressed"
      if has_line "$launcher_log" "patched module troops.txt"; then
        ok=1
        step="stand-in game started and wrote rgl_log.txt; favourites seeded into profiles.dat; troops.txt dressed"
        if cmp -s "$rgl_config" "$box/rgl_config.txt.before"; then
          ok=0 step="game started, but rgl_config.txt is unchanged"
        elif [ -n "$steam_calls" ]; then
          # Proton: the files inside the prefix, the module in its user.reg, and the game
          # started by (the stand-in) Steam.
          if ! has_line "$steam_calls" "^-applaunch 48700$"; then
            ok=0 step="the stand-in Steam was not asked for -applaunch 48700"
          elif ! has_line "$user_reg" '^"last_module_warband"="Tarvesh Drovane"$'; then
            ok=0 step="the prefix's user.reg does not preselect the module"
          else
            step="Steam asked for -applaunch 48700 and started the game; rgl_config.txt, profiles.dat and user.reg"
            step="$step written in the Proton prefix; favourites seeded; troops.txt dressed"
          fi
        fi
      fi
    fi
  fi
fi
settle
shot 05-play
report play "$ok" "$step"

# 4. Presence: while the game runs the sidecar shows the player's server on the stand-in Discord.
ok=0
step="no activity in $activities within 30 s"
if wait_until 30 has_line "$activities" '"details"'; then
  ok=1
  step="stand-in Discord recorded an activity: $(head -1 "$activities" | grep -o '"details":"[^"]*"' | head -1)"
fi
shot 06-presence
if [ "$ok" = 1 ]; then
  # The recorded activity under the window, so the picture shows what the stand-in received
  # (ImageMagick reads "%" in a caption as an escape).
  recorded=$(head -1 "$activities")
  /usr/bin/convert "$shot" \( -size "${WIDTH}x" -background '#1e1f22' -fill '#dbdee1' -font DejaVu-Sans \
    -pointsize 15 caption:"stand-in Discord recorded: ${recorded//%/%%}" \) -append "$shot"
fi
report presence "$ok" "$step"

# 4a. The game ends straight after its start: the dialog of a failed game shows the end of its
# log and offers "Save diagnostics...", "Open log folder" and "Repair module"; it is answered No.
ok=0
step="no dialog of a failed game within 30 s"
touch "$game/stop_game"
failure_dialog() { find_window "Warband didn't start" || find_window "Warband closed unexpectedly"; }
if wait_until 30 failure_dialog; then
  dialog=$found
  settle
  shot 06a-game-failed
  step="the dialog of a failed game with the end of its log, Save diagnostics, Open log folder, Repair module"
  ok=1
  xdotool windowfocus --sync "$dialog" key Escape 2>/dev/null
  wait_until 5 bash -c "! xdotool search --onlyvisible --name \"^Warband didn't start\$\" >/dev/null 2>&1"
  # Whatever else stands (the restore question answered No leaves none) goes the same way.
  failure_dialog && xdotool windowfocus --sync "$found" key Escape 2>/dev/null
fi
report game-failed "$ok" "$step"

# 4b. Repair: once the game has ended, a file of the module is altered and "Repair module"
# fetches it again (with troops.txt, which Play dressed), leaving the player's own file alone.
ok=0
step="the repair did not start"
served_version=$(find "$box/data" -path '*/module_files/version.txt' | head -1)
printf 'altered by the demo\n' >>"$module/version.txt"
printf 'a file of the player\n' >"$module/players_own.txt"
repair_started() { has_line "$launcher_log" "repair: "; }
# Clicks count once Play is free again, which the end of the game brings.
for _ in $(seq 30); do
  click "${REPAIR_AT[@]}"
  wait_until 1 repair_started && break
done
if repair_started; then
  step="no outcome in the log"
  if wait_until 30 has_line "$launcher_log" "repair: .* module files to fetch"; then
    wait_until 30 cmp -s "$module/version.txt" "$served_version"
    settle
    step="version.txt not restored"
    if cmp -s "$module/version.txt" "$served_version"; then
      step="the player's own file was touched"
      if [ "$(cat "$module/players_own.txt")" = "a file of the player" ]; then
        ok=1
        step="altered version.txt fetched again from module_files/, the player's own file left alone; $(grep -o \
          'repair: [0-9]* of [0-9]* module files to fetch[^)]*)' "$launcher_log" | tail -1)"
      fi
    fi
  fi
fi
shot 06b-repair
report repair "$ok" "$step"

# 5. The server status view: the click opens it and polls the stand-in backend again.
ok=0
before=$(served_count "/api/servers")
press "Server Status" "${SERVERS_AT[@]}"
step="no server list request after the press"
if wait_until 10 served_more "/api/servers" "$before"; then
  ok=1
  step="view opened, backend polled again for /api/servers"
fi
settle
shot 07-servers
report servers "$ok" "$step"
# Escape is the view's way back; under Wine its Back link is clicked.
if [ "$windows" = 1 ]; then click "${SERVERS_BACK_AT[@]}"; else key Escape; fi
settle

# 6. The marketplace: the click asks for the items and their pictures.
ok=0
before=$(served_count "/api/items/public/")
press Marketplace "${MARKET_AT[@]}"
step="no items request after the press"
if wait_until 10 served_more "/api/items/public/" "$before"; then
  step="items asked for, but no picture"
  wait_until 10 has_line "$served" "/media/items/" && ok=1 && step="backend asked for the items and their pictures"
fi
settle
shot 08-market
report market "$ok" "$step"
[ "$windows" = 0 ] || exit "$failed"

# 7. Scale: the launcher again at each scale factor, its whole window on screen (at 1 it
# fits a 1280 x 800 screen).
finish
trap - EXIT
ok=1
step="window shown at scale factors"
for factor in 1 1.25 1.5 2; do
  (cd "$box/bin" && QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$factor exec ./tarvsd-launcher) >"$box/launcher-$factor.out" 2>&1 &
  launcher=$!
  trap finish EXIT
  if wait_until 20 find_window "Tarvesh Drovane"; then
    wid=$found
    eval "$(xdotool getwindowgeometry --shell "$wid")"
    window_area="${WIDTH}x${HEIGHT}+${X}+${Y}"
    sleep 2  # the background picture and the first server poll
    shot "09-scale-$factor"
    step="$step $factor (${WIDTH}x${HEIGHT})"
    if [ "$factor" = 1 ] && { [ "$WIDTH" -gt 1280 ] || [ "$HEIGHT" -gt 800 ]; }; then
      ok=0 step="the window at scale 1 is ${WIDTH}x${HEIGHT}: larger than a 1280 x 800 screen"
    fi
  else
    ok=0 step="no launcher window at scale factor $factor; see $box/launcher-$factor.out"
  fi
  finish
  trap - EXIT
  [ "$ok" = 1 ] || break
done
report scale "$ok" "$step"

exit "$failed"

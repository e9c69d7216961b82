#!/usr/bin/env bash
# Tries the portable Linux package on a clean Debian. A minimal Debian root (debootstrap
# --variant=minbase from the archive this machine installs from, plus what every desktop
# has: the OpenGL/EGL dispatch with Mesa behind it, fontconfig with a font, the keyboard
# layouts) is made once and kept under ~/.cache/tarvsd-debootstrap (TARVSD_DEBOOTSTRAP_CACHE);
# the tarball is unpacked into it and the launcher started there as an ordinary user, with
# nothing of this machine's environment, against the stand-in backend on the loopback address:
#   - on X11, its window on an Xvfb display of this machine, whose socket the root shares;
#   - every library, plugin and coder it loads comes from the package, but for the desktop's
#     own (glibc, GL/EGL, fontconfig, freetype) and what those load for themselves (the
#     loader's trace says what came from where, for whom);
#   - the system's libstdc++ serves when it is new enough (X11 run), the package's when the
#     system's looks older (Wayland run);
#   - libcurl: the update check and the server poll reach the backend; one manifest comes
#     over https from a server whose CA only the package's bundle holds (the root has no
#     CA store of its own);
#   - ImageMagick: the game's DDS menu texture becomes the background (its cache appears);
#   - Qt's image formats: the marketplace shows the items' PNG and JPEG pictures;
#   - on Wayland: the launcher on a headless Weston, its libraries checked the same way.
# Screenshots and logs go to build/package-test/. Without an argument the package is built
# first (scripts/package-linux.sh); with one, that tarball is tried.
#   bash scripts/test-linux-package.sh [TARBALL]
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
[ "$(id -u)" = 0 ] || { echo "run it as root: it uses debootstrap, chroot and mounts" >&2; exit 1; }
source scripts/lib/apt-packages.sh
source scripts/lib/sandbox.sh
install_missing_packages debootstrap xvfb xdotool imagemagick openssl weston

started=$SECONDS
if [ $# -gt 0 ]; then
  tarball=$(readlink -f "$1")
else
  bash scripts/package-linux.sh
  tarball=$repo/build/package/TarveshDrovane-linux-x86_64.tar.gz
fi
source scripts/lib/build-env.sh
cmake --build --preset dev --target tarvsd-devserver tarvsd-devserver-sample >/dev/null
packaged_in=$((SECONDS - started))

out=$repo/build/package-test
rm -rf "$out"
mkdir -p "$out"

# The clean root, from the first archive and suite apt reads here.
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
  mirror=$(awk '$1 == "URIs:" { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
  suite=$(awk '$1 == "Suites:" { print $2; exit }' /etc/apt/sources.list.d/debian.sources)
else
  read -r mirror suite < <(awk '$1 == "deb" { print $2, $3; exit }' /etc/apt/sources.list)
fi
# What the package leaves to the desktop: the graphics stack, fontconfig with a font, and
# the keyboard layouts (xkb-data) that every X server and Wayland compositor comes with.
desktop=libegl1,libopengl0,libglx0,libfontconfig1,fonts-dejavu-core,xkb-data
key=$(printf '%s\n' "$mirror" "$suite" "$desktop" | sha256sum | cut -c1-12)
cache=${TARVSD_DEBOOTSTRAP_CACHE:-$HOME/.cache/tarvsd-debootstrap}
root=$cache/$suite-minbase-$key
if [ ! -e "$root/.complete" ]; then
  echo "making a clean $suite root in $root (once)"
  # A debootstrap that was stopped may have left /proc or /dev mounted in it: never into those.
  rm -rf --one-file-system "$root.partial"
  mkdir -p "$cache"
  debootstrap --variant=minbase --include="$desktop" "$suite" "$root.partial" "$mirror" >"$out/debootstrap.log" 2>&1 ||
    { tail -20 "$out/debootstrap.log" >&2; exit 1; }
  rm -f "$root.partial"/var/cache/apt/archives/*.deb
  touch "$root.partial/.complete"
  mv "$root.partial" "$root"
fi
rooted_in=$((SECONDS - started - packaged_in))

# The player's folders and the package, inside the root; gone at the end.
work=/tarvsd-test
host_work=$root$work
rm -rf --one-file-system "$host_work"
mkdir -p "$host_work"/{home,appdata/TarveshDrovane,run,tmp,game/Modules/Native/Textures} "$root/tmp/.X11-unix"
tar -xzf "$tarball" -C "$host_work"
pkg=$work/TarveshDrovane
: >"$host_work/game/mb_warband.exe"
# The game's menu texture: a colour ramp, unlike the launcher's own picture.
/usr/bin/convert -size 1024x512 gradient:'#1d5a8c-#d9a441' -define dds:compression=dxt1 \
  "$host_work/game/Modules/Native/Textures/main_menu_nord.dds"
printf '{\n  "warband_path": "%s/game/mb_warband.exe"\n}\n' "$work" >"$host_work/appdata/TarveshDrovane/launcher_config.json"
# An ldconfig that names a libstdc++ older than the package's (one that lacks its versions).
mkdir -p "$host_work/oldcxx"
printf 'GLIBCXX_3.4.29\n' >"$host_work/oldcxx/libstdc++.so.6"
printf '#!/bin/sh\nprintf "\\tlibstdc++.so.6 (libc6,x86-64) => %s/oldcxx/libstdc++.so.6\\n"\n' "$work" \
  >"$host_work/oldcxx/ldconfig"
chmod 755 "$host_work/oldcxx/ldconfig"

pids=()
cleanup() {
  local p
  for p in "$out"/*.pid; do [ ! -s "$p" ] || kill "$(cat "$p")" 2>/dev/null || true; done
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  cp "$host_work/appdata/TarveshDrovane/tarvsd_launcher_log.txt" "$out/launcher-log.txt" 2>/dev/null || true
  # Only the work folder goes (nothing is mounted there).
  rm -rf --one-file-system "$host_work"
}
trap cleanup EXIT

# The stand-in backend, offering launcher v35, and an https server for its launcher
# manifest, with a certificate from a CA that only the package's bundle (in this copy) holds.
port=$(sandbox_free_port 8870)
build/bin/tarvsd-devserver-sample --out "$out/data" --port "$port" --launcher-version 35 >/dev/null
build/bin/tarvsd-devserver --data "$out/data" --port "$port" >"$out/devserver.log" 2>&1 &
pids+=($!)
tls=$out/tls
mkdir -p "$tls"
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=tarvsd package test CA" \
  -keyout "$tls/ca.key" -out "$tls/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$tls/server.key" -out "$tls/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' >"$tls/ext"
openssl x509 -req -in "$tls/server.csr" -CA "$tls/ca.pem" -CAkey "$tls/ca.key" -CAcreateserial -days 2 \
  -extfile "$tls/ext" -out "$tls/server.pem" 2>/dev/null
cat "$tls/ca.pem" >>"$host_work/TarveshDrovane/bin/cacert.pem"
tls_port=$(sandbox_free_port $((port + 1)))
(cd "$out/data" && exec openssl s_server -accept "$tls_port" -cert "$tls/server.pem" -key "$tls/server.key" -WWW \
  </dev/null >"$out/https.log" 2>&1) &
pids+=($!)
sed '/"DEV_LAUNCHER_MANIFEST_URLS": \[/,/\]/c\  "DEV_LAUNCHER_MANIFEST_URLS": ["https://127.0.0.1:'"$tls_port"'/media/launcher-dev/manifest.json"],' \
  "$out/data/deployment.json" >"$host_work/TarveshDrovane/bin/deployment.json"
chown -R 1000:1000 "$host_work"/{home,appdata,run,tmp,game}
chmod 700 "$host_work/run"

# An X server of this machine; the root reaches it through the shared socket folder.
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 1280x720x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
pids+=($!)

# run_in_root PIDFILE CMD...: CMD as user 1000 in the root, in a mount namespace of its own
# that holds /proc, /dev and the X socket folder (they go with it; the trap unmounts them
# first), with only the environment given here. Writes CMD's process id to PIDFILE.
run_in_root() {
  local pidfile=$1
  shift
  # shellcheck disable=SC2016  # expanded by the inner shell
  unshare --mount --propagation private bash -c '
    root=$1 pidfile=$2
    shift 2
    trap "umount -R \"\$root/tmp/.X11-unix\" \"\$root/dev\" \"\$root/proc\" 2>/dev/null" EXIT
    mount -t proc proc "$root/proc"
    mount --rbind /dev "$root/dev"
    mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
    chroot --userspec=1000:1000 "$root" "$@" &
    echo $! >"$pidfile"
    wait $!
  ' bash "$root" "$pidfile" "$@"
}
# The loader's trace shows where each library came from (ld-trace.<process id>).
player_env=(env -i "HOME=$work/home" "APPDATA=$work/appdata" "XDG_RUNTIME_DIR=$work/run" "TMPDIR=$work/tmp"
  PATH=/usr/bin:/bin LANG=C.UTF-8 "LD_DEBUG=libs,files" "LD_DEBUG_OUTPUT=$work/tmp/ld-trace")

failed=0
# verify WHAT COMMAND...: one line saying whether COMMAND succeeded; a failure fails the run.
verify() {
  local what=$1
  shift
  if "$@"; then echo "ok: $what"; else
    echo "FAILED: $what"
    failed=1
  fi
}
wait_until() { # wait_until SECONDS COMMAND...
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.2
  done
}
has_line() { grep -q -- "$2" "$1" 2>/dev/null; }
alive() { [ -s "$1" ] && kill -0 "$(cat "$1")" 2>/dev/null; }
gone() { ! alive "$1"; }
find_window() {
  found=$(DISPLAY=:$display xdotool search --onlyvisible --name '^Tarvesh Drovane$' 2>/dev/null | head -1) &&
    [ -n "$found" ]
}
shot() { DISPLAY=:$display /usr/bin/import -window root ${window_area:+-crop "$window_area" +repage} "$out/$1.png"; }
served_over_tls() { wait_until 15 has_line "$out/https.log" "FILE:media/launcher-dev/manifest.json" &&
  ! has_line "$out/https.log" "alert"; }
poll_count() { grep -c /api/servers/public "$out/devserver.log" || true; }

# The desktop's own, by file name: glibc, GL/EGL, fontconfig, freetype, and the C++ runtime
# (the system's when it is as new as the package's; the start script decides).
base_libraries='^(ld-linux-x86-64\.so\.2|lib(c|m|dl|pthread|rt|resolv|util|anl|mvec)|lib(GL|GLX|EGL|OpenGL|GLdispatch|GLESv2|drm|gbm|vulkan)|lib(fontconfig|freetype)|lib(stdc\+\+|gcc_s))(\.so)?(\.[0-9]+)*$'
# loads_from_package RUN FILE...: whether every library the loader found for the package's
# own files (and for the libraries and plugins they load) came from the package, but for the
# desktop's own; what the desktop's libraries load for themselves (the graphics driver and
# its helpers, fontconfig's parser) is theirs. Each FILE (a name) must have come from the
# package. Reads the loader's trace of the run's launcher (LD_DEBUG=libs,files) and keeps
# what was loaded, from where, for whom, in $out/RUN-loaded.txt.
loads_from_package() {
  local run=$1 list=$out/$1-loaded.txt trace
  shift
  trace=$host_work/tmp/ld-trace.$(cat "$out/$run.pid")
  awk '{ sub(/^[ \t]*[0-9]+:[ \t]*/, "") }
    /^file=.* by / { name = $0; sub(/^file=/, "", name); sub(/ \[[0-9]+\];.*/, "", name)
                     by[name] = $0; sub(/.* by /, "", by[name]); sub(/ \[[0-9]+\]$/, "", by[name]); tried = ""; next }
    /^trying file=/ { tried = $0; sub(/^trying file=/, "", tried); next }
    /^file=.*generating link map/ { name = $0; sub(/^file=/, "", name); sub(/ \[[0-9]+\];.*/, "", name)
                                    print name "\t" (tried != "" ? tried : name) "\t" by[name]; tried = "" }' \
    "$trace" >"$list"
  local name path requester wrong=0 own=0 theirs=0
  while IFS=$'\t' read -r name path requester; do
    case $path in "$pkg/"*) own=$((own + 1)); continue ;; esac
    theirs=$((theirs + 1))
    case $requester in "$pkg/"*) ;; *) continue ;; esac
    [[ $(basename "$path") =~ $base_libraries ]] || { echo "  $path, for $requester, is not from the package"; wrong=1; }
  done <"$list"
  for name in "$@"; do
    grep -q "	$pkg/.*/$name	" "$list" || { echo "  $name was not loaded from the package"; wrong=1; }
  done
  echo "  $own libraries and plugins loaded from the package, $theirs from the system ($list)"
  [ "$wrong" = 0 ]
}

# cxx_from_system RUN: whether the run's libstdc++ was the system's (else the package's).
cxx_from_system() {
  awk -F'\t' -v own="$pkg/lib/cxx/libstdc++.so.6" '$1 == "libstdc++.so.6" { found = 1; theirs = $2 != own }
    END { exit !(found && theirs) }' "$out/$1-loaded.txt"
}
cxx_from_package() { ! cxx_from_system "$1" && grep -q "^libstdc++.so.6	" "$out/$1-loaded.txt"; }
x_answers() { DISPLAY=:$display xdotool getdisplaygeometry >/dev/null 2>&1; }
wait_until 20 x_answers || { echo "Xvfb did not start on :$display:" >&2; cat "$out/xvfb.log" >&2; exit 1; }
[ ! -e "$root/etc/ssl/certs/ca-certificates.crt" ] || echo "note: the root has a CA store of its own; https proves less"

# 1. X11: the window, the backend reached over http and https, the DDS background decoded.
run_in_root "$out/x11.pid" "${player_env[@]}" DISPLAY=:$display QT_QPA_PLATFORM=xcb "$pkg/tarvsd-launcher" \
  >"$out/launcher-x11.out" 2>&1 &
pids+=($!)
verify "X11: the launcher's window is shown (output in $out/launcher-x11.out)" wait_until 30 find_window
[ $failed = 0 ] || exit 1
wid=$found
eval "$(DISPLAY=:$display xdotool getwindowgeometry --shell "$wid")"
window_area="${WIDTH}x${HEIGHT}+${X}+${Y}"
verify "libcurl: the server poll reached the stand-in backend" wait_until 15 has_line "$out/devserver.log" /api/servers/public
verify "https, trusting the package's CA bundle: the launcher manifest came over TLS" served_over_tls
verify "ImageMagick: the game's DDS texture was decoded (the background's cache was written)" \
  wait_until 15 test -s "$host_work/appdata/TarveshDrovane/tarvsd_menu_bg_cache.bin"
sleep 1.5
shot 01-x11-start
verify "the launcher still runs after its start-up check of the image library" alive "$out/x11.pid"

# 2. The marketplace: the item pictures are decoded by Qt's image format plugins.
DISPLAY=:$display xdotool mousemove --window "$wid" 120 340 click 1
verify "marketplace: the pictures were fetched" wait_until 15 has_line "$out/devserver.log" "/media/items/.*\.jpg"
sleep 3
shot 02-x11-marketplace
verify "X11: every library the launcher needs came from the package or is the desktop's own" \
  loads_from_package x11 libqxcb.so libQt6XcbQpa.so.6 libxcb.so.1 libcurl.so.4 libMagickCore-6.Q16.so.6 dds.so libqjpeg.so
verify "X11: the system's libstdc++, as new as the package's, serves" cxx_from_system x11
kill "$(cat "$out/x11.pid")" 2>/dev/null || true
wait_until 10 gone "$out/x11.pid" || true

# 3. Wayland, on a headless Weston with its socket in the player's run-time folder inside
# the root (its --debug switch lets the screenshooter in).
XDG_RUNTIME_DIR=$host_work/run weston --backend=headless-backend.so --use-pixman --width=1280 --height=720 \
  --socket=wayland-0 --idle-time=0 --debug >"$out/weston.log" 2>&1 &
pids+=($!)
wayland_runs() {
  wait_until 15 test -S "$host_work/run/wayland-0" || return 1
  chown 1000:1000 "$host_work/run/wayland-0"
  local polls_before
  polls_before=$(poll_count)
  # This time the system's libstdc++ looks older than the package's (to the start script's
  # look-up, through an ldconfig of the test's own first in PATH): the package's serves.
  run_in_root "$out/wayland.pid" "${player_env[@]}" "PATH=$work/oldcxx:/usr/bin:/bin" QT_QPA_PLATFORM=wayland \
    WAYLAND_DISPLAY=wayland-0 "$pkg/tarvsd-launcher" >"$out/launcher-wayland.out" 2>&1 &
  pids+=($!)
  polled() { [ "$(poll_count)" -gt "$polls_before" ]; }
  wait_until 20 polled && sleep 2 && alive "$out/wayland.pid"
}
verify "Wayland: the launcher runs on Weston and polls the backend (output in $out/launcher-wayland.out)" wayland_runs
if alive "$out/wayland.pid"; then
  (cd "$out" && { XDG_RUNTIME_DIR=$host_work/run WAYLAND_DISPLAY=wayland-0 timeout 10 weston-screenshooter \
    >/dev/null 2>&1 || true; })
  for f in "$out"/wayland-screenshot-*.png; do [ ! -e "$f" ] || mv "$f" "$out/03-wayland-start.png"; done
  verify "Wayland: every library the launcher needs came from the package or is the desktop's own" \
    loads_from_package wayland libqwayland-generic.so libxdg-shell.so libbradient.so libqt-plugin-wayland-egl.so \
    libwayland-client.so.0
  verify "Wayland: the package's libstdc++ serves where the system's is older" cxx_from_package wayland
fi

elapsed=$((SECONDS - started))
echo "screenshots and logs in $out; $elapsed s in all (package $packaged_in s, root $rooted_in s)"
exit $failed

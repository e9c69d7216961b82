#!/usr/bin/env bash
# The portable Linux package: build/package/TarveshDrovane-linux-x86_64.tar.gz, a folder
# TarveshDrovane/ that runs from wherever it is unpacked:
#   tarvsd-launcher               the start script players run
#   bin/tarvsd-launcher-packaged  the packaged launcher (assets inside), qt.conf, cacert.pem
#   lib/                          every library it loads that is not the desktop's own
#   lib/cxx/                      libstdc++ and libgcc_s, for machines whose own are older
#   plugins/                      Qt's plugins: X11 and Wayland, image formats, input methods
#   magick/                       ImageMagick's coders for the launcher's pictures, its settings
#   licenses/                     the Debian copyright file of every package something came from
# The desktop's own, not carried: glibc, the OpenGL/EGL dispatch libraries and graphics
# drivers, fontconfig and freetype (docs/development.md, "Portable Linux package", says why). Everything
# carried finds the rest of the package through its own search path (DT_RPATH, $ORIGIN), so
# neither the launcher nor what it starts (the game, Steam, the browser) gets a changed
# LD_LIBRARY_PATH; only where the machine's C++ runtime is older than the package's does
# the start script put lib/cxx there (a newer libstdc++ serves older programs as well).
#   bash scripts/package-linux.sh
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/lib/build-env.sh
source scripts/lib/apt-packages.sh
bash scripts/install-deps.sh
# patchelf sets the search paths; qt6-wayland holds Qt's Wayland platform.
install_missing_packages patchelf qt6-wayland
cmake --preset dev >/dev/null
cmake --build --preset dev --target tarvsd-launcher-packaged

out=build/package
pkg=$out/TarveshDrovane
tarball=$out/TarveshDrovane-linux-x86_64.tar.gz
rm -rf "$out"
mkdir -p "$pkg/bin" "$pkg/lib" "$pkg/plugins" "$pkg/magick/coders" "$pkg/magick/config" "$pkg/licenses"

# glibc and its loader; the GL/EGL dispatch and the drivers behind it (they must match the
# machine's graphics stack); fontconfig and freetype (they read the desktop's font set-up).
base_libraries='^(ld-linux-x86-64\.so\.2|lib(c|m|dl|pthread|rt|resolv|util|anl|mvec|BrokenLocale)\.so\.[0-9]+|lib(GL|GLX|EGL|OpenGL|GLdispatch|GLESv1_CM|GLESv2|drm|gbm|vulkan)\.so\.[0-9]+|lib(fontconfig|freetype)\.so\.[0-9]+)$'

declare -A system_path
while read -r name path; do
  [ -n "${system_path[$name]:-}" ] || system_path[$name]=$path
done < <(ldconfig -p | awk '/\(libc6,x86-64/ { print $1, $NF }')

sources=()        # every file copied from the system, for its licence
declare -A carried # soname -> 1

# carry_needed FILE...: copies into lib/ every library the files need that is not base,
# and what those need in turn.
carry_needed() {
  local file so
  for file in "$@"; do
    while read -r so; do
      [[ ! $so =~ $base_libraries ]] || continue
      carry_library "$so" "$file"
    done < <(objdump -p "$file" | awk '$1 == "NEEDED" { print $2 }')
  done
}

# carry_library SONAME WHO: lib/SONAME from the system's copy, then what it needs.
carry_library() {
  local so=$1 who=$2
  [ -z "${carried[$so]:-}" ] || return 0
  local from=${system_path[$so]:-}
  if [ -z "$from" ]; then
    echo "$so, needed by $who, is not installed" >&2
    exit 1
  fi
  carried[$so]=1
  cp -L "$from" "$pkg/lib/$so"
  sources+=("$(readlink -f "$from")")
  carry_needed "$pkg/lib/$so"
}

# The launcher, without its debugging information.
strip -o "$pkg/bin/tarvsd-launcher-packaged" build/bin/tarvsd-launcher-packaged
carry_needed "$pkg/bin/tarvsd-launcher-packaged"
# libcurl and ImageMagick are loaded on first use, so no NEEDED entry names them.
while read -r so; do
  [ -z "$so" ] || carry_library "$so" "the launcher (loaded on first use)"
done <build/lazy_libraries.txt

# Qt's plugins: both display platforms (with Wayland: the shells, the client-side window
# decoration and the EGL buffer integration, without which Qt 6.4 draws no decoration),
# offscreen for runs without a display, the picture formats the marketplace reads beyond
# Qt's built-in PNG, and the input methods (compose keys, IBus). Not xcb's OpenGL
# integrations: the launcher draws with the CPU, and on X11 the graphics driver then never
# enters its process.
qt_plugins=$(qtpaths6 -query QT_INSTALL_PLUGINS)
plugins=(
  platforms/libqxcb.so platforms/libqwayland-generic.so platforms/libqoffscreen.so
  wayland-shell-integration/libxdg-shell.so wayland-shell-integration/libwl-shell-plugin.so
  wayland-shell-integration/libivi-shell.so wayland-shell-integration/libfullscreen-shell-v1.so
  wayland-shell-integration/libqt-shell.so
  wayland-decoration-client/libbradient.so
  wayland-graphics-integration-client/libqt-plugin-wayland-egl.so
  imageformats/libqgif.so imageformats/libqico.so imageformats/libqjpeg.so
  platforminputcontexts/libcomposeplatforminputcontextplugin.so
  platforminputcontexts/libibusplatforminputcontextplugin.so
)
for plugin in "${plugins[@]}"; do
  mkdir -p "$pkg/plugins/$(dirname "$plugin")"
  cp -L "$qt_plugins/$plugin" "$pkg/plugins/$plugin"
  sources+=("$qt_plugins/$plugin")
  carry_needed "$pkg/plugins/$plugin"
done
printf '[Paths]\nPrefix = ..\nPlugins = plugins\n' >"$pkg/bin/qt.conf"

# ImageMagick reads the launcher's pictures (the game's DDS menu texture, its own PNG) through
# coder modules it loads by name from a folder, and reads its settings (the resource limits
# of policy.xml among them) from another: the start script names both. Only these two
# coders come along: nothing else reaches ImageMagick as an encoded picture.
magick_lib=$(pkg-config --variable=libdir MagickCore)
magick_version=$(pkg-config --modversion MagickCore)
magick_modules=$(echo "$magick_lib/ImageMagick-$magick_version"/modules-Q*)
for coder in dds png; do
  cp "$magick_modules/coders/$coder.so" "$pkg/magick/coders/"
  sources+=("$magick_modules/coders/$coder.so")
  # libltdl would open the module at the libdir it was installed to before the .la file's
  # own folder: on a machine with another ImageMagick there, that one's.
  sed -e "s/^installed=yes/installed=no/" -e "s/^libdir=.*/libdir=''/" "$magick_modules/coders/$coder.la" \
    >"$pkg/magick/coders/$coder.la"
  carry_needed "$pkg/magick/coders/$coder.so"
done
magick_major=${magick_version%%.*}
cp /etc/ImageMagick-"$magick_major"/*.xml "$magick_lib/ImageMagick-$magick_version"/config-Q*/*.xml \
  /usr/share/ImageMagick-"$magick_major"/*.xml "$pkg/magick/config/"
sources+=(/etc/ImageMagick-"$magick_major"/policy.xml)

# The launcher trusts the system's CA store and, beside it, the bundle found beside the
# program; where the system has no store libcurl can find, that bundle alone (Mozilla's
# list of public roots, as Debian's ca-certificates ships it when the package is made).
cp -L /etc/ssl/certs/ca-certificates.crt "$pkg/bin/cacert.pem"
sources+=(/usr/share/ca-certificates/mozilla)

# The C++ runtime goes aside: the machine's own serves when it is as new as the package's
# (it then also serves the graphics driver Wayland's EGL loads, which a newer compiler may
# have built), the package's only where it is older. The start script decides, by the
# newest version of each that the package asks for.
mkdir -p "$pkg/lib/cxx"
mv "$pkg/lib/libstdc++.so.6" "$pkg/lib/libgcc_s.so.1" "$pkg/lib/cxx/"
asked=$(find "$pkg" -path "$pkg/lib/cxx" -prune -o -type f \( -name '*.so*' -o -name tarvsd-launcher-packaged \) \
  -exec objdump -T {} + 2>/dev/null | awk '/\*UND\*/' | grep -oE '\((GLIBCXX_3\.4[.0-9]*|CXXABI_1\.3[.0-9]*|GCC_[.0-9]+)\)' |
  tr -d '()' | sort -uV)
newest() { grep "^$1" <<<"$asked" | tail -1; }
cxx_versions="$(newest GLIBCXX_) $(newest CXXABI_)"
gcc_version=$(newest GCC_)

# Each carried file finds the rest in the package first, even before a LD_LIBRARY_PATH the
# player's session sets (Steam sets one for the programs it starts): DT_RPATH, not RUNPATH.
set_search_path() { patchelf --force-rpath --set-rpath "$1" "$2"; }
# The loader's $ORIGIN (the loaded file's folder), written as it is.
# shellcheck disable=SC2016
origin='$ORIGIN'
set_search_path "$origin/../lib" "$pkg/bin/tarvsd-launcher-packaged"
for f in "$pkg"/lib/*.so* "$pkg"/lib/cxx/*; do set_search_path "$origin" "$f"; done
for f in "$pkg"/plugins/*/*.so; do set_search_path "$origin/../../lib" "$f"; done
for f in "$pkg"/magick/coders/*.so; do set_search_path "$origin/../../lib" "$f"; done

cat >"$pkg/tarvsd-launcher" <<EOF
#!/bin/sh
# Starts the Tarvesh Drovane launcher from this folder. The program and its libraries find
# each other through their own search paths and Qt its plugins through bin/qt.conf; only
# ImageMagick is told here where its coders and settings lie, and the C++ runtime of
# lib/cxx is put in the libraries' path where the system's own is older than the package's.
here=\$(dirname "\$(readlink -f "\$0")")

# system_library SONAME: the system's copy, as the loader's cache names it.
system_library() {
  for ldconfig in ldconfig /sbin/ldconfig /usr/sbin/ldconfig; do
    found=\$("\$ldconfig" -p 2>/dev/null | awk -v name="\$1" '\$1 == name && /x86-64/ { print \$NF; exit }')
    [ -z "\$found" ] || { echo "\$found"; return; }
  done
}
# provides FILE VERSION...: whether the library file defines every symbol version named.
provides() {
  file=\$1
  shift
  [ -n "\$file" ] && [ -r "\$file" ] || return 1
  for version in "\$@"; do grep -qF "\$version" "\$file" || return 1; done
}
if ! provides "\$(system_library libstdc++.so.6)" $cxx_versions ||
  ! provides "\$(system_library libgcc_s.so.1)" $gcc_version; then
  LD_LIBRARY_PATH="\$here/lib/cxx\${LD_LIBRARY_PATH:+:\$LD_LIBRARY_PATH}"
  export LD_LIBRARY_PATH
fi

# --install-desktop-entry: lists this copy in the desktop's menus (the player's own data folder).
if [ "\${1:-}" = --install-desktop-entry ]; then
  data=\${XDG_DATA_HOME:-\$HOME/.local/share}
  mkdir -p "\$data/applications" "\$data/metainfo"
  cp -r "\$here/share/icons" "\$data/"
  cp "\$here/share/metainfo/"* "\$data/metainfo/"
  sed "s|^Exec=.*|Exec=\"\$here/tarvsd-launcher\"|" "\$here/share/applications/io.github.tarveshdrovane.Launcher.desktop" \
    >"\$data/applications/io.github.tarveshdrovane.Launcher.desktop"
  echo "Tarvesh Drovane is now in your desktop's menus."
  exit 0
fi

MAGICK_CODER_MODULE_PATH="\$here/magick/coders"
MAGICK_CONFIGURE_PATH="\$here/magick/config"
export MAGICK_CODER_MODULE_PATH MAGICK_CONFIGURE_PATH
exec "\$here/bin/tarvsd-launcher-packaged" "\$@"
EOF
chmod 755 "$pkg/tarvsd-launcher"

bash scripts/lib/linux-desktop-files.sh install "$PWD" "$pkg/share"

cat >"$pkg/README.txt" <<'EOF'
Tarvesh Drovane launcher for Linux (x86-64)

Start it with ./tarvsd-launcher (from any folder). ./tarvsd-launcher --install-desktop-entry
lists this copy in your desktop's menus (share/ holds the entry, the AppStream metainfo and
the icons).
Settings and the log are kept in $APPDATA/TarveshDrovane, or ~/TarveshDrovane when
APPDATA is unset. A deployment.json placed in bin/ overrides the built-in addresses.
It needs glibc, OpenGL/EGL (libglvnd), fontconfig and freetype, which every desktop has;
everything else it loads is in this folder (libstdc++ is the system's when that is new
enough). licenses/ holds the copyright notices of the Debian packages the carried files
come from.
EOF

# The Debian copyright file of every package something came from. One dpkg look-up for all
# (each reads its whole database); it knows a library under /usr/lib or under /lib, as its
# package installed it.
mapfile -t merged_usr < <(printf '%s\n' "${sources[@]}" | sed -n 's|^/usr/lib/|/lib/|p')
owned=$({ dpkg -S "${sources[@]}" || true
  dpkg -S "${merged_usr[@]}" || true; } 2>/dev/null)
for f in "${sources[@]}"; do
  grep -qF -e ": $f" -e ": ${f/#\/usr\/lib\//\/lib\/}" <<<"$owned" || { echo "no Debian package holds $f" >&2; exit 1; }
done
while read -r owner; do
  cp "/usr/share/doc/$owner/copyright" "$pkg/licenses/$owner"
done < <(sed -n 's/^\([^:, ]*\)[:,].*/\1/p' <<<"$owned" | sort -u)

# The oldest glibc the package runs on: the newest symbol version anything in it asks for,
# with the system's C++ runtime and with the package's.
glibc_asked() {
  find "$@" -type f \( -name '*.so*' -o -name tarvsd-launcher-packaged \) -exec objdump -T {} + 2>/dev/null |
    grep -o 'GLIBC_[0-9][0-9.]*' | sort -uV | tail -1
}
glibc=$(glibc_asked "$pkg" -path "$pkg/lib/cxx" -prune -o)
glibc_own_cxx=$(glibc_asked "$pkg")
printf '%s\n%s with lib/cxx\n' "$glibc" "$glibc_own_cxx" >"$out/needs-glibc.txt"

mtime=$(git log -1 --format=%ct 2>/dev/null || date +%s)
tar --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$mtime" -C "$out" -cf - TarveshDrovane |
  gzip -9n >"$tarball"
echo "package: $tarball ($(du -h "$tarball" | cut -f1), $(du -sh "$pkg" | cut -f1) unpacked;" \
  "${#carried[@]} libraries, ${#plugins[@]} Qt plugins; the system's C++ runtime serves when it has" \
  "$cxx_versions $gcc_version; needs ${glibc/_/ } or newer, ${glibc_own_cxx/_/ } with the package's C++ runtime)"

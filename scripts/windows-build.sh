#!/usr/bin/env bash
# The Windows build in one command: installs the MSYS2 packages, configures the CMake preset
# `windows` (folder build-windows/), builds, runs the tests and puts the packaged launcher
# with everything it needs at run time into one folder, build-windows/package/TarveshDrovane.
# Run it from an MSYS2 UCRT64 shell (CI: msys2/setup-msys2 with msystem UCRT64), after
# `pacman -Syu` has brought the package database up to date:
#   bash scripts/windows-build.sh
# The package is made even when tests fail; the exit status is then the tests'.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${MSYSTEM:-}" != "UCRT64" ]; then
  echo "windows-build.sh: run this in an MSYS2 UCRT64 shell (MSYSTEM is '${MSYSTEM:-unset}')" >&2
  exit 2
fi

p=mingw-w64-ucrt-x86_64
pacman -S --needed --noconfirm \
  $p-gcc $p-cmake $p-ninja $p-pkgconf \
  $p-qt6-base $p-curl $p-openssl $p-zlib $p-libzip $p-re2 \
  $p-nlohmann-json $p-cpp-httplib $p-imagemagick $p-fmt $p-gtest

cmake --preset windows
cmake --build --preset windows

status=0
ctest --preset windows || status=$?

# Package: the program, its Qt runtime (windeployqt), every other DLL it or those load from
# the UCRT64 prefix, and ImageMagick's coder modules and settings in the layout ImageMagick
# looks for beside its DLL (../lib, ../etc, ../share).
prefix=$(cygpath -u "$MINGW_PREFIX")
build="build-windows"
out=$build/package/TarveshDrovane
rm -rf "$out"
mkdir -p "$out/bin"
exe="$out/bin/tarvsd-launcher-packaged.exe"
cp "$build/bin/tarvsd-launcher-packaged.exe" "$exe"
windeployqt=$(command -v windeployqt-qt6 || command -v windeployqt6 || command -v windeployqt)
"$windeployqt" --release --no-translations --no-system-d3d-compiler --no-opengl-sw "$(cygpath -w "$exe")"

magick_lib=$(find "$prefix/lib" -maxdepth 1 -type d -name 'ImageMagick-7*' | head -n 1)
[ -n "$magick_lib" ] || { echo "windows-build.sh: no $prefix/lib/ImageMagick-7* folder" >&2; exit 1; }
mkdir -p "$out/lib" "$out/etc" "$out/share"
cp -r "$magick_lib" "$out/lib/"
cp -r "$prefix/etc/ImageMagick-7" "$out/etc/"
[ -d "$prefix/share/ImageMagick-7" ] && cp -r "$prefix/share/ImageMagick-7" "$out/share/"

# DLLs from the prefix that the program, the Qt plugins or the coder modules load.
find "$out" -iname '*.exe' -o -iname '*.dll' | while read -r binary; do
  ldd "$binary" 2>/dev/null | awk -v p="$prefix/bin/" 'index(tolower($3), tolower(p)) == 1 { print $3 }'
done | sort -u | while read -r dll; do
  [ -f "$out/bin/$(basename "$dll")" ] || cp "$dll" "$out/bin/"
done

echo "packaged: $out (start bin/tarvsd-launcher-packaged.exe)"
exit $status

#!/usr/bin/env bash
# Builds the programs beside this file against the Windows libraries prefix, puts them in a
# folder with the DLLs they load (found from their imports), and runs them under Wine: the
# tests headless, the window on a virtual X server, with a screenshot of it.
#   bash run.sh <prefix> <toolchain file>
# Called by scripts/windows-deps.sh --check.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
toolchain=$2
work="$(dirname "$prefix")/check"
build="$work/build"
out="$work/run"
host=x86_64-w64-mingw32

export PKG_CONFIG_LIBDIR="$prefix/lib/pkgconfig" PKG_CONFIG_PATH=""
rm -rf "$build" "$out"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_PREFIX_PATH="$prefix" \
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
  -DCMAKE_CXX_COMPILER_LAUNCHER=ccache >/dev/null
nice -n $((10 - $(nice) > 0 ? 10 - $(nice) : 0)) cmake --build "$build" -j2

# What a package carries: the programs, Qt's platform, style and image format plugins, and
# every DLL any of them imports from the prefix or the MinGW runtime.
mkdir -p "$out"
cp "$build"/*.exe "$out/"
for kind in platforms styles imageformats; do
  [ -d "$prefix/plugins/$kind" ] && cp -r "$prefix/plugins/$kind" "$out/"
done
search=("$prefix/bin" "/usr/lib/gcc/$host/$($host-gcc-posix -dumpversion)"
        "/usr/$host/lib")
pending=$(find "$out" -name '*.exe' -o -name '*.dll')
while [ -n "$pending" ]; do
  next=""
  for binary in $pending; do
    for dll in $($host-objdump -p "$binary" | sed -n 's/^\s*DLL Name: //p'); do
      [ -f "$out/$dll" ] && continue
      for dir in "${search[@]}"; do
        if [ -f "$dir/$dll" ]; then
          cp "$dir/$dll" "$out/" && next+=" $out/$dll"
          break
        fi
      done
    done
  done
  pending=$next
done
dlls=("$out"/*.dll)
echo "windows-deps check: DLLs beside the programs: ${dlls[*]##*/}"

# Fixtures from the host's ImageMagick (6.9.11 too): the expected Lanczos result comes
# from the same code built for Linux.
convert=/usr/bin/convert
(cd "$out" &&
  $convert -size 64x16 gradient:'#ff8000-#0040ff' -size 64x16 xc:'#20a040' -append picture.png &&
  $convert picture.png -define dds:compression=dxt5 -define dds:mipmaps=0 picture.dds &&
  $convert picture.png -filter Lanczos -resize '32x16!' -depth 8 rgba:expected.rgba)

export WINEPREFIX="$work/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
rm -rf "$WINEPREFIX"
wineboot --init </dev/null >/dev/null 2>&1
status=0
(cd "$out" && timeout 300 wine deps_test.exe </dev/null) || status=$?

# The window, on a virtual X server: its lines on standard output, then a screenshot.
# shellcheck disable=SC2016  # expanded by the inner shell
xvfb-run -a -s "-screen 0 1280x720x24 -nolisten tcp" bash -c '
  cd "$1"
  wine deps_window.exe picture.dds 20000 </dev/null > window.txt 2>&1 &
  for _ in $(seq 60); do
    xdotool search --name "Windows libraries check" >/dev/null 2>&1 && break
    sleep 1
  done
  sleep 2
  /usr/bin/import -window root "$1/window.png"
  wait' _ "$out" || status=$?
wineserver -k </dev/null >/dev/null 2>&1 || true
cat "$out/window.txt"
grep -q '^picture: 256x128' "$out/window.txt" || status=1
echo "windows-deps check: screenshot $out/window.png"
exit $status

# shellcheck shell=bash
# Sourced by scripts/windows-cross.sh and scripts/demo.sh: the players' package of the Windows
# launcher, gathered from the cross build as windeployqt would: the program, the Qt plugins it
# loads (the Windows platform, the picture formats, the widget styles) and every DLL these
# import, followed import by import (x86_64-w64-mingw32-objdump -p). A DLL is taken from the
# libraries' prefix or the cross compiler's runtime; one found in neither is Windows' own
# and stays out.
#   windows_stage OUT PREFIX PROGRAM...   puts programs with all they load into OUT
#   windows_package BUILD PREFIX          fills BUILD/package/TarveshDrovane/ and makes
#                                         BUILD/package/TarveshDrovane-windows-x86_64.zip

WINDOWS_HOST=x86_64-w64-mingw32

# The folders a packaged DLL may come from, in the order the loader would find them.
windows_dll_dirs() {
  local prefix=$1 dll
  echo "$prefix/bin"
  for dll in libstdc++-6.dll libwinpthread-1.dll; do
    dirname "$(realpath "$("$WINDOWS_HOST-g++-posix" -print-file-name="$dll")")"
  done
}

# The DLL names a program or DLL imports, one per line.
windows_imports() {
  "$WINDOWS_HOST-objdump" -p "$1" | awk '/DLL Name:/ { print $3 }'
}

# windows_gather OUT PREFIX FILE...: copies into OUT the DLLs the files need, and theirs in
# turn; prints the names left to Windows.
windows_gather() {
  local out=$1 prefix=$2
  shift 2
  local -a queue=("$@") dirs
  local -A seen=() system=()
  mapfile -t dirs < <(windows_dll_dirs "$prefix")
  while [ ${#queue[@]} -gt 0 ]; do
    local file=${queue[0]} name lower found dir
    queue=("${queue[@]:1}")
    while read -r name; do
      lower=${name,,}
      [ -z "${seen[$lower]+x}" ] || continue
      seen[$lower]=1
      found=""
      for dir in "${dirs[@]}"; do
        found=$(find "$dir" -maxdepth 1 -iname "$name" -print -quit 2>/dev/null)
        [ -z "$found" ] || break
      done
      if [ -z "$found" ]; then
        system[$lower]=1
        continue
      fi
      cp "$found" "$out/"
      queue+=("$out/$(basename "$found")")
    done < <(windows_imports "$file")
  done
  printf '%s\n' "${!system[@]}" | sort
}

# windows_stage OUT PREFIX PROGRAM...: the programs in OUT with the Qt plugins and every DLL
# they load; the DLLs left to Windows are listed in OUT/../windows-dlls.txt.
windows_stage() {
  local out=$1 prefix=$2
  shift 2
  mkdir -p "$out/platforms"
  local -a binaries=()
  local program kind plugin
  for program in "$@"; do
    cp "$program" "$out/"
    binaries+=("$out/$(basename "$program")")
  done
  # Qt finds its plugins in these folders beside the program.
  cp "$prefix/plugins/platforms/qwindows.dll" "$out/platforms/"
  binaries+=("$out/platforms/qwindows.dll")
  for kind in imageformats styles; do
    [ -d "$prefix/plugins/$kind" ] || continue
    mkdir -p "$out/$kind"
    for plugin in "$prefix/plugins/$kind"/*.dll; do
      [ -e "$plugin" ] || continue
      cp "$plugin" "$out/$kind/"
      binaries+=("$out/$kind/$(basename "$plugin")")
    done
  done
  windows_gather "$out" "$prefix" "${binaries[@]}" >"$out/../windows-dlls.txt"
}

windows_package() {
  local build=$1 prefix=$2
  local out="$build/package/TarveshDrovane" zip="$build/package/TarveshDrovane-windows-x86_64.zip"
  rm -rf "$out" "$zip"
  mkdir -p "$out"
  windows_stage "$out" "$prefix" "$build/bin/tarvsd-launcher-packaged.exe"
  # Symbols are for debugging the build, not for players.
  find "$out" \( -iname '*.dll' -o -iname '*.exe' \) -exec "$WINDOWS_HOST-strip" --strip-unneeded {} +
  # Signed when a certificate is given (TARVSD_SIGN_CERT, TARVSD_SIGN_PASSWORD); one line otherwise.
  find "$out" \( -iname '*.dll' -o -iname '*.exe' \) -print0 | xargs -0 bash scripts/sign-windows.sh | tail -n 1
  (cd "$build/package" && zip -qr -X "$(basename "$zip")" TarveshDrovane)
  echo "package: $out ($(du -sh "$out" | cut -f1)), $zip ($(du -h "$zip" | cut -f1))"
}

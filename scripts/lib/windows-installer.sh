# shellcheck shell=bash
# Sourced by scripts/windows-cross.sh and scripts/test-windows-installer.sh: the players'
# installer, made with NSIS (makensis runs on Linux) from a staged folder.
#   windows_installer STAGE OUT [VERSION]   writes OUT (TarveshDrovane-windows-x86_64-setup.exe)

# The project's one version number, from the top CMakeLists.txt.
windows_version() {
  sed -n 's/^project(tarvsd_launcher VERSION \([0-9]*\).*/\1/p' "$(dirname "${BASH_SOURCE[0]}")/../../CMakeLists.txt"
}

# windows_file_list STAGE: the uninstaller's Delete lines for every staged file, then RMDir for
# every staged folder, deepest first (NSIS names, $INSTDIR-relative, backslashes).
windows_file_list() {
  local stage=$1 rel
  (cd "$stage" && find . -type f | sed 's|^\./||' | LC_ALL=C sort) | while IFS= read -r rel; do
    # shellcheck disable=SC2016 # $INSTDIR is NSIS's, written as it stands
    printf 'Delete "$INSTDIR\\%s"\n' "${rel//\//\\}"
  done
  (cd "$stage" && find . -mindepth 1 -type d | sed 's|^\./||' | awk -F/ '{ print NF "\t" $0 }' | LC_ALL=C sort -rn | cut -f2-) |
    while IFS= read -r rel; do
      # shellcheck disable=SC2016
      printf 'RMDir "$INSTDIR\\%s"\n' "${rel//\//\\}"
    done
}

windows_installer() {
  local stage=$1 out=$2 version=${3:-$(windows_version)}
  local here work
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  work=$(mktemp -d)
  windows_file_list "$stage" >"$work/files.nsh"
  rm -f "$out"
  makensis -V2 -INPUTCHARSET UTF8 -DSTAGE="$stage" -DVERSION="$version" -DOUTFILE="$out" \
    -DFILELIST="$work/files.nsh" -DICON="$here/assets/t_logo.ico" \
    "$here/packaging/windows/installer.nsi" >"$work/makensis.log" 2>&1 ||
    { cat "$work/makensis.log" >&2; rm -rf "$work"; return 1; }
  rm -rf "$work"
  echo "installer: $out ($(du -h "$out" | cut -f1))"
}

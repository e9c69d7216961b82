#!/usr/bin/env bash
# What a Linux desktop needs to list the launcher in its menus, made from packaging/linux/:
#   bash scripts/lib/linux-desktop-files.sh metainfo ROOT       the metainfo with this release
#   bash scripts/lib/linux-desktop-files.sh install ROOT SHARE  desktop entry, metainfo and the
#                                                               hicolor icons under SHARE
set -euo pipefail
what=$1 root=$2
id=io.github.tarveshdrovane.Launcher
metainfo() {
  local version date
  version=$(sed -n 's/^project(tarvsd_launcher VERSION \([0-9]*\).*/\1/p' "$root/CMakeLists.txt")
  date=$(date -u -d "@$(git -C "$root" log -1 --format=%ct 2>/dev/null || date +%s)" +%Y-%m-%d)
  sed -e "s/@VERSION@/$version/" -e "s/@DATE@/$date/" "$root/packaging/linux/$id.metainfo.xml"
}
case $what in
  metainfo) metainfo ;;
  install)
    share=$3
    install -Dm644 "$root/packaging/linux/$id.desktop" "$share/applications/$id.desktop"
    mkdir -p "$share/metainfo"
    metainfo >"$share/metainfo/$id.metainfo.xml"
    icons=$(mktemp -d)
    icotool -x -o "$icons" "$root/assets/t_logo.ico"
    for png in "$icons"/*.png; do
      size=$(sed -n 's/.*_\([0-9]*\)x[0-9]*x[0-9]*\.png$/\1/p' <<<"$png")
      install -Dm644 "$png" "$share/icons/hicolor/${size}x${size}/apps/$id.png"
    done
    rm -rf "$icons"
    ;;
esac

#!/usr/bin/env bash
# The Linux package's desktop entry and AppStream metainfo pass their validators.
#   bash scripts/check-desktop-metadata.sh ROOT
set -euo pipefail
dir="$1/packaging/linux"
desktop-file-validate "$dir/io.github.tarveshdrovane.Launcher.desktop"
meta=$(mktemp --suffix=.metainfo.xml)
trap 'rm -f "$meta"' EXIT
bash "$1/scripts/lib/linux-desktop-files.sh" metainfo "$1" >"$meta"
appstreamcli validate --no-net --pedantic "$meta"

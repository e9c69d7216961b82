#!/usr/bin/env bash
# Regenerates the launcher's own pictures in assets/: the menu background (menu_bg.png) and
# the window icon (t_logo.ico), drawn with ImageMagick in the launcher's dark gold style.
# The results are committed; run this only to change them.
set -euo pipefail
cd "$(dirname "$0")/.."
IM=/usr/bin/convert   # another "convert" may come first in PATH
font=assets/PlayfairDisplaySC-Regular.ttf
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Background: a warm dark glow behind the menu column on the left, fading to black, with a
# fine grain, thin gold rules framing the menu and a large faint T on the right.
$IM -size 1800x1300 radial-gradient:'#4a3516'-'#030201' -crop 1200x600+600+350 +repage "$tmp/glow.png"
$IM -size 1200x600 xc: -seed 7 +noise Random -colorspace gray -level 35%,65% \
    -fill '#a08038' -tint 60 "$tmp/grain.png"
$IM "$tmp/glow.png" \( "$tmp/grain.png" -alpha set -channel A -evaluate set 5% +channel \) -composite \
    -fill none -stroke '#a08038' -strokewidth 1 \
    -draw "stroke-opacity 0.45 line 40,160 40,460" \
    -draw "stroke-opacity 0.45 line 40,160 470,160" \
    -draw "stroke-opacity 0.25 line 40,460 470,460" \
    -stroke none -fill '#a08038' -font "$font" -pointsize 420 -gravity east \
    -draw "fill-opacity 0.06 text 90,-20 'T'" \
    -depth 8 -strip -define png:exclude-chunks=date,time assets/menu_bg.png

# Icon: a gold T in a gold ring on a dark disc, at the sizes Windows asks for.
$IM -size 256x256 xc:none -fill '#0d0a06' -stroke '#a08038' -strokewidth 10 \
    -draw "circle 128,128 128,10" \
    -stroke '#e8c76a' -strokewidth 3 -fill none -draw "circle 128,128 128,24" \
    -stroke none -fill '#c9a14a' -font "$font" -pointsize 190 -gravity center \
    -annotate +0+8 'T' -depth 8 "$tmp/logo.png"
$IM "$tmp/logo.png" -define icon:auto-resize=256,48,32,16 assets/t_logo.ico
echo "wrote assets/menu_bg.png and assets/t_logo.ico"

#!/usr/bin/env bash
# Draws the agent's icon (resource 328): a blue chip card with a gold contact plate, at 32 and 16
# pixels. Needs ImageMagick; the PNGs are committed, so this only runs when the icon changes.
set -euo pipefail
out=$(cd "$(dirname "$0")/../agent/resources/icons" && pwd)

draw() {  # size, card, chip, lines, file
  convert -size "$1x$1" xc:none \
    -fill '#1f5fa8' -stroke '#123a66' -strokewidth 1 -draw "roundrectangle $2" \
    -fill '#e3b341' -stroke '#8a6a14' -draw "roundrectangle $3" \
    -stroke '#8a6a14' -strokewidth 1 -draw "$4" \
    "PNG32:$out/$5"
}

draw 32 '1,6 30,25 3,3' '5,11 14,20 2,2' 'line 5,15.5 14,15.5 line 9.5,11 9.5,20' 328-32.png
draw 16 '0,3 15,12 2,2' '2,5 7,10 1,1' 'line 2,7.5 7,7.5' 328-16.png

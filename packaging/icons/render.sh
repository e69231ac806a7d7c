#!/usr/bin/env bash
# Renders the scalable icon at the sizes the package installs beyond the program's own 16 and 32
# pixel icons (drawn pixel by pixel by tools/draw-agent-icon.sh). Needs rsvg-convert (librsvg2-bin);
# the PNGs are committed, so this only runs when the icon changes.
set -euo pipefail
cd "$(dirname "$0")"
for size in 48 64 128; do
  rsvg-convert -w "$size" -h "$size" dorvikaostrabel.svg -o "dorvikaostrabel-$size.png"
done

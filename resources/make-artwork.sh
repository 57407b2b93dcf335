#!/usr/bin/env bash
# Draws the module's artwork with ImageMagick: icon 100 (a box with a downward arrow) and the
# side bitmap 101 of the start and license dialogs (a blue gradient with the same box).
# The outputs are committed; run this again only to change the pictures. Both are kept small
# (two icon sizes, a run-length coded palette bitmap whose rows are mostly one colour): the
# module and its resources must leave room below the 512 KiB in which the archive is sought.
set -euo pipefail
cd "$(dirname "$0")/artwork"

draw_box() {  # size
  local s=$1
  convert -size "${s}x${s}" xc:none \
    -fill '#1f5fa8' -stroke '#0d2f57' -strokewidth "$(( s / 24 + 1 ))" \
    -draw "roundrectangle $(( s/8 )),$(( s*3/8 )) $(( s*7/8 )),$(( s*15/16 )) $(( s/16 )),$(( s/16 ))" \
    -fill '#f2b705' -stroke '#7a5c00' \
    -draw "polygon $(( s*3/8 )),$(( s/16 )) $(( s*5/8 )),$(( s/16 )) $(( s*5/8 )),$(( s*5/16 )) $(( s*3/4 )),$(( s*5/16 )) $(( s/2 )),$(( s*5/8 )) $(( s/4 )),$(( s*5/16 )) $(( s*3/8 )),$(( s*5/16 ))" \
    "box-$s.png"
}

for s in 16 32; do draw_box "$s"; done
convert box-16.png box-32.png vok-sfx.ico

draw_box 64
convert -size 93x310 gradient:'#3d8ad6'-'#0d2f57' \
  box-64.png -gravity south -geometry +0+24 -composite \
  -alpha off +dither -colors 64 -type Palette -compress RLE BMP3:vok-sfx.bmp

rm -f box-*.png

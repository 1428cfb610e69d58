#!/usr/bin/env bash
# trelo-e2e-look against ImageMagick, whose grey levels, thresholds and pixel comparison the
# scenarios' limits were set with: a picture with flat, light and noisy parts is made the root
# window of a screen of its own, and every answer of the tool must be ImageMagick's for the
# same picture. A tool that read the wrong pixels or counted the wrong way would let a light
# form or a frozen picture pass every scenario.
set -uo pipefail
bin=$1
look=$bin/trelo-e2e-look
source "$(dirname "$0")/needs.sh"
needs Xvfb convert compare display
work=$(mktemp -d /tmp/trelo-look.XXXXXX)
Xvfb -displayfd 3 -screen 0 640x480x24 -nolisten tcp -noreset 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
trap 'kill $xvfb 2>/dev/null; rm -rf "$work"' EXIT
for i in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
export DISPLAY=:$(head -1 "$work/display")
failures=0
check() {  # what got wanted
  if [ "$2" = "$3" ]; then echo "ok: $1 ($2)"; else echo "FAIL: $1: got '$2', ImageMagick says '$3'"; failures=$((failures + 1)); fi
}

ref=$work/ref.png
convert -seed 7 -size 640x480 plasma:fractal -fill white -draw 'rectangle 20,20 200,120' \
  -fill '#c8c8c8' -draw 'rectangle 300,300 360,340' -depth 8 "$ref"
# The root window's background becomes the picture; display ends once it is set.
display -window root "$ref"

"$look" shot "$work/screen.png"
check "the whole screen, pixel for pixel" "$(compare -metric AE "$ref" "$work/screen.png" null: 2>&1)" 0
"$look" shot "$work/area.png" 100x50+500+400
convert "$ref" -crop 100x50+500+400 +repage "$work/area-ref.png"
check "an area past the screen's edge is clipped" "$(compare -metric AE "$work/area-ref.png" "$work/area.png" null: 2>&1)" 0

for xy in "0 0" "25 25" "639 479" "310 310" "400 200"; do
  read -r x y <<<"$xy"
  check "pixel $x,$y" "$("$look" pixel "$x" "$y")" \
    "$(convert "$ref" -crop "1x1+$x+$y" -depth 8 txt:- | tail -1 | grep -o '#[0-9A-F]\{6\}' | tr -d '#')"
done

for area in 640x480+0+0 200x120+10+10 70x50+295+295 300x200+400+350 1x1+50+50; do
  crop() { convert "$ref" -crop "$area" +repage "$@"; }
  check "lightness of $area" "$("$look" lightness "$area")" \
    "$(crop -colorspace gray -format '%[fx:mean] ' info:)$(crop -colorspace gray -threshold 78% -format '%[fx:int(mean*1000)/10]' info:)"
  check "spread of $area" "$("$look" spread "$area")" "$(crop -colorspace gray -format '%[fx:int(standard_deviation*1000)]' info:)"
  check "light pixels of $area" "$("$look" light "$area" 60%)" "$(crop -colorspace gray -threshold 60% -format '%[fx:int(mean*w*h)]' info:)"
done

# Two pictures that differ by known steps: one channel by 12 and by 14 levels (4.7% and 5.5%),
# all three by 12, and one pixel by one level.
other=$work/other.png
convert "$ref" -fill '#808C80' -draw 'rectangle 0,0 9,9' -fill '#808E80' -draw 'rectangle 10,0 19,9' \
  -fill '#8C8C8C' -draw 'rectangle 20,0 29,9' "$work/base.png"
convert "$ref" -fill '#808080' -draw 'rectangle 0,0 29,9' -fill '#010101' -draw 'point 600,400' "$other"
convert "$work/base.png" -fill '#000000' -draw 'point 600,400' "$work/base.png"
for fuzz in 0 5 10; do
  im=$(compare -metric AE -fuzz "$fuzz%" "$work/base.png" "$other" null: 2>&1)
  check "pixels that differ by more than $fuzz%" "$("$look" differ "$work/base.png" "$other" "$fuzz%")" "$im"
done

a=$("$look" digest 100x100+250+250)
check "one area's digest, twice" "$("$look" digest 100x100+250+250)" "$a"
[ "$("$look" digest 100x100+251+250)" != "$a" ] && echo "ok: another area, another digest" ||
  { echo "FAIL: two areas gave one digest"; failures=$((failures + 1)); }

"$look" pixel 700 10 >/dev/null 2>&1
check "a pixel off the screen is an error" $? 1
"$look" differ "$ref" "$work/area.png" 5% >/dev/null 2>&1
check "pictures of two sizes are an error" $? 1
"$look" lightness 10x10 >/dev/null 2>&1
check "an area without its place is a usage error" $? 2

[ "$failures" = 0 ] || { echo "$failures failed"; exit 1; }

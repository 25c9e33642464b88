#!/usr/bin/env bash
# Takes docs/screenshot.png: the program on a private X server, a folder of
# real photos on the desktop of a throw-away home, the first photo
# double-clicked into the preview.
#
#   scripts/screenshot.sh [path/to/ZURAvozodoz]   (default build/app/ZURAvozodoz)
set -eu
. "$(dirname "$0")/lib.sh"

root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/app/ZURAvozodoz}
out=$root/docs/screenshot.png
[ -x "$program" ] || { echo "no program at $program (build it first)" >&2; exit 1; }
zur_need Xvfb:xvfb xdotool:xdotool import:imagemagick

work=$(mktemp -d)
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  stop_xvfb
  wait 2>/dev/null || true
  rm -rf "$work"
}
zur_on_exit cleanup
start_xvfb 99 "$work/xvfb.log" 1024x768x24

# The program keeps Config.ini beside itself: run a copy in the work folder.
# Its tree starts at the desktop of this home.
mkdir -p "$work/bin" "$work/home/Desktop"
cp "$program" "$work/bin/ZURAvozodoz"
n=0
for photo in /usr/share/wallpapers/*/contents/images/1280x800.jpg; do
  [ -f "$photo" ] || continue
  n=$((n + 1))
  cp "$photo" "$work/home/Desktop/$(basename "$(dirname "$(dirname "$(dirname "$photo")")")").jpg"
  [ $n -ge 6 ] && break
done
[ $n -gt 0 ] || cp "$root/tests/data/photo_640x480.jpg" "$work/home/Desktop/photo.jpg"

HOME=$work/home XDG_CONFIG_HOME= QT_QPA_PLATFORM=xcb "$work/bin/ZURAvozodoz" >"$work/app.log" 2>&1 &
app_pid=$!
window=$(xdotool search --sync --onlyvisible --name Zorvik | head -n 1)
sleep 1

# The first row of the photo list: right of the 206 px panel, below the
# 63 px bars and the list's header.
xdotool mousemove --window "$window" 320 96 click --repeat 2 --delay 120 1
sleep 1.5
xdotool mousemove --window "$window" 700 40  # off the list: no tooltip in the picture
sleep 0.5

mkdir -p "$(dirname "$out")"
import -window root "$out"
echo "wrote $out"

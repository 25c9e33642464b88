#!/bin/sh
# Takes docs/screenshot.png: the program on a private X server, a folder of
# real photos on the desktop of a throw-away home, the first photo
# double-clicked into the preview.
#
#   scripts/screenshot.sh [path/to/ZURAvozodoz]   (default build/app/ZURAvozodoz)
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
program=${1:-$root/build/app/ZURAvozodoz}
out=$root/docs/screenshot.png
[ -x "$program" ] || { echo "no program at $program (build it first)" >&2; exit 1; }
for tool in Xvfb xdotool import; do
  command -v $tool >/dev/null || { echo "$tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# A free display number.
display=99
while [ -e /tmp/.X$display-lock ] || [ -e /tmp/.X11-unix/X$display ]; do display=$((display + 1)); done

Xvfb :$display -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=:$display
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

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

#!/usr/bin/env bash
# Checks the Windows zip the way a user meets it: unzipped into an empty
# folder with a Chinese name in a fresh Wine prefix that has nothing else
# installed (no WINEPATH, no drive but C:), started on the windows platform
# on a private X server, under a Chinese locale (ANSI code page 936).
# Passes when the main window shows with its caption and the program has
# written Config.ini beside itself: CR LF line ends, its own folder as the
# output folder with a final "\", in GBK.
#
#   scripts/windows-package-check.sh ZIP
# Leaves a screenshot beside the zip (<zip>.png).
set -euo pipefail
. "$(dirname "$0")/wine-server.sh"

zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
[ -f "$zip" ] || { echo "no zip at $1" >&2; exit 1; }
caption='Zorvik专业数码照片压缩工具'
folder='照片工具'   # C:\照片工具
log() { printf '[windows-package-check] %s\n' "$*"; }
for tool in wine wineboot wineserver Xvfb xdotool unzip iconv; do
  command -v $tool >/dev/null || { echo "$tool is missing (scripts/windows-deps.sh installs it)" >&2; exit 1; }
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [ -n "${WINEPREFIX:-}" ] && wine_server_stop
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

# Nothing of the build machine's Wine or Qt set-up reaches the program.
for v in $(compgen -e); do
  case "$v" in QT_* | WINEQT_* | WINEPATH | WINESERVER | WINELOADER | WINEDLLPATH) unset "$v" ;; esac
done
export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
# Wine links the prefix's desktop and documents to the Unix home's: a fresh
# home keeps the machine's own folders out of the tree.
export HOME=$work/home
mkdir -p "$HOME"
locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8' || { echo "the zh_CN.UTF-8 locale is missing" >&2; exit 1; }

# A free display; Wine's desktop binds to the display the prefix starts on.
display=120
while [ -e /tmp/.X$display-lock ] || [ -e /tmp/.X11-unix/X$display ]; do display=$((display + 1)); done
Xvfb :$display -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=:$display
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

start=$SECONDS
wineboot -i </dev/null >"$work/wineboot.log" 2>&1
timeout 120 wineserver -w
# Only C: is left: the program cannot reach the toolchain cache through Z:.
rm -f "$WINEPREFIX/dosdevices/z:"
log "fresh prefix in $((SECONDS - start)) s"

dir=$WINEPREFIX/drive_c/$folder
mkdir "$dir"
unzip -q "$zip" -d "$work/unzipped"
top=$(ls "$work/unzipped")
mv "$work/unzipped/$top"/* "$dir/"
[ ! -e "$dir/Config.ini" ] || { echo "the zip holds a Config.ini" >&2; exit 1; }

# The server and its background processes on this display, apart from the
# program and its log.
wine_server_start

(cd "$dir" && exec wine "C:\\$folder\\ZURAvozodoz.exe" </dev/null >"$work/program.log" 2>&1) &
program_pid=$!

failed=0
window=
for _ in $(seq 120); do
  window=$(xdotool search --onlyvisible --name '^Zorvik' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && [ -f "$dir/Config.ini" ] && break
  kill -0 $program_pid 2>/dev/null || break
  sleep 0.5
done
if [ -n "$window" ]; then
  sleep 2   # let it paint before the screenshot
  name=$(xdotool getwindowname "$window")
  geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')
  command -v import >/dev/null && import -window root "$zip.png" 2>/dev/null || true
  if [ "$name" = "$caption" ]; then
    log "main window shown: \"$name\", $geometry (screenshot $zip.png)"
  else
    log "FAIL: a window shows, captioned \"$name\", not \"$caption\""
    failed=1
  fi
else
  log "FAIL: no main window within 60 s; the program said:"
  cat "$work/program.log" >&2
  failed=1
fi

ini=$dir/Config.ini
if [ -f "$ini" ]; then
  # In the C locale grep compares bytes.
  expected=$(printf 'OutPath=C:\\%s\\\r' "$folder" | iconv -f UTF-8 -t GBK)
  lines=$(LC_ALL=C grep -c '' "$ini")
  crlf=$(LC_ALL=C grep -c $'\r$' "$ini")
  if [ "$lines" -gt 0 ] && [ "$lines" = "$crlf" ] && [ "$(tail -c 2 "$ini" | od -An -tx1 | tr -d ' ')" = 0d0a ]; then
    log "Config.ini: $lines lines, all ending in CR LF"
  else
    log "FAIL: Config.ini has $lines lines, $crlf of them ending in CR LF"
    failed=1
  fi
  if LC_ALL=C grep -qxF "$expected" "$ini"; then
    log "Config.ini names the program's folder in GBK: $(printf '%s' "$expected" | od -An -tx1 | tr -s ' \n' ' ')"
  else
    log "FAIL: Config.ini lacks the GBK line $(printf '%s' "$expected" | od -An -tx1)"
    failed=1
  fi
  log "Config.ini (as GBK):"
  iconv -f GBK -t UTF-8 "$ini" | tr -d '\r' | sed 's/^/    /' || od -c "$ini" | head
else
  log "FAIL: no Config.ini beside the program"
  failed=1
fi

kill -0 $program_pid 2>/dev/null || { log "FAIL: the program ended by itself"; cat "$work/program.log" >&2; failed=1; }
wine_server_stop
wait $program_pid 2>/dev/null || true
[ $failed = 0 ] && log "PASS: fresh prefix, $(unzip -Z1 "$zip" | grep -vc '/$') files from the zip, main window and Config.ini"
exit $failed

#!/usr/bin/env bash
# Checks the Windows zip the way a user meets it: unzipped into an empty
# folder with a Chinese name in a fresh Wine prefix that has nothing else
# installed (no WINEPATH, no drive but C:), started on the windows platform
# on a private X server, under a Chinese locale (ANSI code page 936).
# Then the same zip unpacked into a read-only C:\Program Files\ZURAvozodoz:
# the program starts there without an error box and keeps its settings in
# the user's VirtualStore copy.
# Passes when the zip holds no debug information, no picture-format plugin
# the program does not read, the readme in Chinese and English and the
# licence notices of what it ships, and the main window shows with its
# caption and the program has written Config.ini beside itself: CR LF line
# ends, its own folder as the output folder with a final "\", in GBK.
#
#   scripts/windows-package-check.sh ZIP
# Leaves a screenshot beside the zip (<zip>.png).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wine-server.sh"

zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
[ -f "$zip" ] || { echo "no zip at $1" >&2; exit 1; }
caption='Zorvik专业数码照片压缩工具'
folder='照片工具'   # C:\照片工具
log() { printf '[windows-package-check] %s\n' "$*"; }
zur_need wine:wine wineboot:wine wineserver:libwine Xvfb:xvfb xdotool:xdotool unzip:unzip iconv:libc-bin

work=$(mktemp -d)
protected_mount=
cleanup() {
  [ -n "${WINEPREFIX:-}" ] && wine_server_stop
  stop_xvfb
  wait 2>/dev/null || true
  [ -n "$protected_mount" ] && umount -l "$protected_mount" 2>/dev/null || true
  # Never follow a mount that is still there.
  if ! grep -q " $work/" /proc/mounts; then rm -rf --one-file-system "$work"; fi
}
zur_on_exit cleanup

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
start_xvfb 120 "$work/xvfb.log" || exit 1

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

failed=0
# Program files without debug sections or a symbol table.
debug=()
while IFS= read -r -d '' pe; do
  LC_ALL=C x86_64-w64-mingw32-objdump -h "$pe" | grep -q ' \.debug' && debug+=("${pe#"$dir/"}")
  LC_ALL=C x86_64-w64-mingw32-objdump -t "$pe" | grep -q '^no symbols$' || debug+=("${pe#"$dir/"} (symbols)")
done < <(find "$dir" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
if [ ${#debug[@]} -eq 0 ]; then
  log "no debug information in $(find "$dir" -type f \( -iname '*.exe' -o -iname '*.dll' \) | wc -l) program files, $(du -sk "$dir" | cut -f1) KB unpacked"
else
  log "FAIL: debug information in ${debug[*]}"
  failed=1
fi
# Picture formats: icons only (BMP and PNG are Qt's own, JPEG is the codec's).
extra=$(cd "$dir" && find imageformats -type f 2>/dev/null | grep -vx 'imageformats/qico.dll' || true)
[ -z "$extra" ] || { log "FAIL: plugins for picture types the program does not read: $extra"; failed=1; }
# The readme: UTF-8 with a byte order mark, CR LF, both languages, the home page.
readme=$dir/README.txt
if [ -f "$readme" ] && [ "$(head -c 3 "$readme" | od -An -tx1 | tr -d ' ')" = efbbbf ] &&
  [ "$(LC_ALL=C grep -c '' "$readme")" = "$(LC_ALL=C grep -c $'\r$' "$readme")" ]; then
  for text in '【无需安装】' '【设置保存在哪里】' 'VirtualStore' 'NOTHING IS INSTALLED' 'WHERE THE SETTINGS LIVE' \
    'THE COMMANDS' '开始压缩' 'https://' 'licenses'; do
    grep -qF "$text" "$readme" || { log "FAIL: README.txt does not say $text"; failed=1; }
  done
else
  log "FAIL: no README.txt in UTF-8 with a byte order mark and CR LF line ends"
  failed=1
fi
# The licence notices, each with the text it must hold.
lic=$dir/licenses
for notice in 'LGPL-3.txt:GNU LESSER GENERAL PUBLIC LICENSE' 'LGPL-3.txt:Version 3, 29 June 2007' \
  'GPL-3.txt:GNU GENERAL PUBLIC LICENSE' 'README.txt:source package qt6-base, version' \
  'Qt-copyright.txt:The Qt Company' 'libjpeg-turbo-README.ijg.txt:LEGAL ISSUES' \
  'libjpeg-turbo-LICENSE.md.txt:The Modified (3-clause) BSD License' 'libjpeg-turbo-copyright.txt:License: Zlib' \
  'GCC-runtime-copyright.txt:GCC RUNTIME LIBRARY EXCEPTION' 'winpthreads-copyright.txt:winpthreads'; do
  file=${notice%%:*}
  grep -qF "${notice#*:}" "$lic/$file" 2>/dev/null || { log "FAIL: licenses/$file lacks \"${notice#*:}\""; failed=1; }
done
[ $failed = 0 ] && log "zip: no debug information, icons the only picture plugin, README.txt, $(find "$lic" -type f | wc -l) licence files"

# The server and its background processes on this display, apart from the
# program and its log.
wine_server_start

(cd "$dir" && exec wine "C:\\$folder\\ZURAvozodoz.exe" </dev/null >"$work/program.log" 2>&1) &
program_pid=$!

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

# A program folder the user cannot write: the zip unpacked into
# C:\Program Files\ZURAvozodoz, which a read-only bind mount protects (Wine
# runs as root here, whom permission bits would not stop). The program must
# start without an error box, keep its settings in the user's VirtualStore
# copy (%LOCALAPPDATA%\VirtualStore\Program Files\ZURAvozodoz\Config.ini)
# and write nothing beside itself.
protected="$WINEPREFIX/drive_c/Program Files/ZURAvozodoz"
mkdir -p "$protected" "$work/protected"
unzip -q "$zip" -d "$work/protected"
if mount --bind "$work/protected/$top" "$protected" && protected_mount=$protected &&
  mount -o remount,bind,ro "$protected" && ! touch "$protected/.probe" 2>/dev/null; then
  wine_server_start
  (cd "$protected" && exec wine 'C:\Program Files\ZURAvozodoz\ZURAvozodoz.exe' </dev/null >"$work/protected.log" 2>&1) &
  program_pid=$!
  store=
  window=
  for _ in $(seq 120); do
    window=$(xdotool search --onlyvisible --name '^Zorvik' 2>/dev/null | head -n 1 || true)
    store=$(find "$WINEPREFIX/drive_c/users" -ipath '*/AppData/Local/VirtualStore/Program Files/ZURAvozodoz/Config.ini' 2>/dev/null | head -n 1)
    [ -n "$window" ] && [ -n "$store" ] && break
    kill -0 $program_pid 2>/dev/null || break
    sleep 0.5
  done
  sleep 2
  # The default error box carries the application title, as does the 1 x 1
  # owner window that gives the program its taskbar button; the main window
  # the caption.
  boxes=0
  for w in $(xdotool search --onlyvisible --name '^专业数码照片压缩工具$' 2>/dev/null || true); do
    size=$(xdotool getwindowgeometry "$w" | sed -n 's/^ *Geometry: //p')
    [ "${size%x*}" -gt 10 ] && boxes=$((boxes + 1))
  done
  if [ -n "$window" ] && [ "$boxes" = 0 ]; then
    log "read-only C:\\Program Files\\ZURAvozodoz: main window shown, no error box"
  else
    log "FAIL: read-only C:\\Program Files\\ZURAvozodoz: $([ -n "$window" ] && echo "main window shown" || echo "no main window"), $boxes error box(es)"
    command -v import >/dev/null && import -window root "$zip.protected.png" 2>/dev/null && log "screenshot $zip.protected.png"
    failed=1
  fi
  if [ -n "$store" ] && [ "$(LC_ALL=C grep -c '' "$store")" = 4 ] && [ "$(LC_ALL=C grep -c $'\r$' "$store")" = 4 ] &&
    LC_ALL=C grep -q '^OutPath=.*\\'$'\r''$' "$store"; then
    log "settings in the user's copy: ${store#"$WINEPREFIX/drive_c/"} (4 lines, OutPath $(LC_ALL=C sed -n 's/^OutPath=//p' "$store" | tr -d '\r' | iconv -f GBK -t UTF-8))"
  else
    log "FAIL: no first-start Config.ini in the user's VirtualStore (%LOCALAPPDATA%\\VirtualStore\\Program Files\\ZURAvozodoz)"
    failed=1
  fi
  kill -0 $program_pid 2>/dev/null || { log "FAIL: the program ended by itself"; cat "$work/protected.log" >&2; failed=1; }
  wine_server_stop
  wait $program_pid 2>/dev/null || true
else
  log "FAIL: cannot make C:\\Program Files\\ZURAvozodoz read-only (a read-only bind mount needs root)"
  failed=1
fi

[ $failed = 0 ] && log "PASS: fresh prefix, $(unzip -Z1 "$zip" | grep -vc '/$') files from the zip, main window and Config.ini, also in a read-only Program Files"
exit $failed

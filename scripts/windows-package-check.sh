#!/usr/bin/env bash
# Checks the Windows zip and installer the way a user meets them, each in a
# fresh Wine prefix that has nothing else installed (no WINEPATH, no drive
# but C:), on the windows platform on a private X server, under a Chinese
# locale (ANSI code page 936).
# The zip: unzipped into an empty folder with a Chinese name; then the same
# zip unpacked into a read-only C:\Program Files\ZURAvozodoz: the program
# starts there without an error box and keeps its settings in the user's
# VirtualStore copy. Passes when the zip holds no debug information, no
# picture-format plugin the program does not read, the readme in Chinese and
# English (with the Windows it needs) and the licence notices of what it
# ships, no shipped file imports a Windows function newer than the stated
# minimum (Windows 10 1703), and the main window shows with its caption and
# the program has written Config.ini beside itself: CR LF line ends, its own
# folder as the output folder with a final "\", in GBK.
# The installer (MSI, optional): refused by an older Windows with its
# message; `msiexec /i … /qn` installs every file of the zip into
# C:\Program Files\ZURAvozodoz, the Start menu shortcut with the program's
# icon, the entry in the list of installed programs (name, version,
# publisher, icon) and "Open with" for .jpg and .jpeg without taking their
# default; the installed program (its folder read-only, as for a user)
# shows its main window without an error box; NEXT_MSI, the same program as
# the next version, replaces it (major upgrade); `msiexec /x … /qn` leaves no
# file, shortcut, entry or registration of ours, and the user's settings.
#
#   scripts/windows-package-check.sh ZIP [MSI NEXT_MSI]
# Leaves screenshots beside the zip (<zip>.png, <msi>.png).
set -euo pipefail
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/wine-server.sh"

zip=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
[ -f "$zip" ] || { echo "no zip at $1" >&2; exit 1; }
msi=
if [ $# -ge 3 ]; then
  msi=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
  next_msi=$(cd "$(dirname "$3")" && pwd)/$(basename "$3")
  [ -f "$msi" ] && [ -f "$next_msi" ] || { echo "no installer at $2 or $3" >&2; exit 1; }
fi
caption='Zorvik专业数码照片压缩工具'
folder='照片工具'   # C:\照片工具
# The oldest Windows the program runs on, as the readmes and the installer
# state it: Windows 10 1703, build 15063.
minimum_build=15063 minimum_name='Windows 10 1703'
log() { printf '[windows-package-check] %s\n' "$*"; }
zur_need wine:wine wineboot:wine wineserver:libwine Xvfb:xvfb xdotool:xdotool unzip:unzip iconv:libc-bin msiinfo:msitools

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
# No Unix menu entries for the shortcuts (winemenubuilder).
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
export LANG=zh_CN.UTF-8 LC_ALL=zh_CN.UTF-8
# Wine links the prefix's desktop and documents to the Unix home's: a fresh
# home keeps the machine's own folders out of the tree.
export HOME=$work/home
mkdir -p "$HOME"
locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8' || { echo "the zh_CN.UTF-8 locale is missing" >&2; exit 1; }

# A free display; Wine's desktop binds to the display the prefix starts on.
start_xvfb 120 "$work/xvfb.log" || exit 1

# fresh_prefix NAME [VERSION]: a new prefix $work/NAME as WINEPREFIX, with
# C: only; VERSION (winecfg's, e.g. win10) the Windows it reports instead of
# Wine's default (Windows 7 on Debian 12).
fresh_prefix() {
  local mark=$SECONDS
  export WINEPREFIX=$work/$1
  wineboot -i </dev/null >"$work/wineboot-$1.log" 2>&1
  [ -z "${2:-}" ] || timeout 120 wine winecfg -v "$2" </dev/null >>"$work/wineboot-$1.log" 2>&1
  timeout 120 wineserver -w
  # Only C: is left: the program cannot reach the toolchain cache through Z:.
  rm -f "$WINEPREFIX/dosdevices/z:"
  log "fresh prefix $1 in $((SECONDS - mark)) s"
}

# start_program WINDOWS_PATH FOLDER LOG [READY...]: the prefix's server and
# its background processes started afresh on this display, apart from the
# program; then the program from FOLDER, and up to 60 s for its main window
# and for the command READY (default: none) to succeed. Sets program_pid,
# window (empty: none) and boxes: the default error boxes shown, which carry
# the application title, as does the 1 x 1 owner window that gives the
# program its taskbar button (the main window carries the caption).
start_program() {
  local exe=$1 from=$2 out=$3 w size
  shift 3
  wine_server_start
  (cd "$from" && exec wine "$exe" </dev/null >"$out" 2>&1) &
  program_pid=$!
  window=
  for _ in $(seq 120); do
    window=$(xdotool search --onlyvisible --name '^Zorvik' 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && { [ $# -eq 0 ] || "$@"; } && break
    kill -0 $program_pid 2>/dev/null || break
    sleep 0.5
  done
  sleep 2   # let it paint (and any error box show) before a screenshot
  boxes=0
  for w in $(xdotool search --onlyvisible --name '^专业数码照片压缩工具$' 2>/dev/null || true); do
    size=$(xdotool getwindowgeometry "$w" | sed -n 's/^ *Geometry: //p')
    [ "${size%x*}" -le 10 ] || boxes=$((boxes + 1))
  done
}
# end_program LOG: fails when the program ended by itself; ends it.
end_program() {
  kill -0 $program_pid 2>/dev/null || { log "FAIL: the program ended by itself"; cat "$1" >&2; failed=1; }
  wine_server_stop
  wait $program_pid 2>/dev/null || true
}
# read_only DIR: DIR as a user meets Program Files, not writable (a
# read-only bind mount: Wine runs as root here, whom permission bits would
# not stop); writable DIR undoes it.
read_only() {
  mount --bind "$1" "$1" && protected_mount=$1 && mount -o remount,bind,ro "$1" && ! touch "$1/.probe" 2>/dev/null
}
writable() {
  umount "$1" && protected_mount=
}
# The user's copy of the settings for a program in C:\Program Files\ZURAvozodoz.
virtual_store() {
  find "$WINEPREFIX/drive_c/users" -ipath '*/AppData/Local/VirtualStore/Program Files/ZURAvozodoz/Config.ini' 2>/dev/null |
    head -n 1
}

fresh_prefix prefix
dir=$WINEPREFIX/drive_c/$folder
mkdir "$dir"
unzip -q "$zip" -d "$work/unzipped"
top=$(ls "$work/unzipped")
mv "$work/unzipped/$top"/* "$dir/"
[ ! -e "$dir/Config.ini" ] || { echo "the zip holds a Config.ini" >&2; exit 1; }

failed=0
# Program files without debug sections or a symbol table. The greps read
# their whole input (no -q): under pipefail an early exit would fail the
# writer with SIGPIPE and so the pipeline.
debug=()
while IFS= read -r -d '' pe; do
  LC_ALL=C x86_64-w64-mingw32-objdump -h "$pe" | grep ' \.debug' >/dev/null && debug+=("${pe#"$dir/"}")
  LC_ALL=C x86_64-w64-mingw32-objdump -t "$pe" | grep '^no symbols$' >/dev/null || debug+=("${pe#"$dir/"} (symbols)")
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
    'THE COMMANDS' '开始压缩' 'https://' 'licenses' '【系统要求】' 'WHAT IT NEEDS' "${minimum_name#Windows }" '.msi'; do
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

# The newest Windows function that any shipped file imports, against the
# stated minimum. BUILD FUNCTION...: the Windows build that brought them
# (8: 9200, 8.1: 9600, 10 1507: 10240, 1607: 14393, 1703: 15063, 1803:
# 17134, 1809: 17763, 11: 22000); a function not listed is older than
# Windows 8.
api_table='
9200 WaitOnAddress WakeByAddressSingle WakeByAddressAll GetSystemTimePreciseAsFileTime CreateFile2
9200 GetPointerType GetPointerInfo GetPointerFrameInfo GetPointerPenInfo GetPointerTouchInfo EnableMouseInPointer
9200 GetCurrentInputMessageSource RegisterPointerDeviceNotifications GetPointerDevices
9600 GetDpiForMonitor SetProcessDpiAwareness GetProcessDpiAwareness GetScaleFactorForMonitor
14393 GetDpiForWindow GetDpiForSystem SystemParametersInfoForDpi GetSystemMetricsForDpi AdjustWindowRectExForDpi
14393 EnableNonClientDpiScaling SetThreadDpiAwarenessContext GetThreadDpiAwarenessContext GetWindowDpiAwarenessContext
14393 GetAwarenessFromDpiAwarenessContext AreDpiAwarenessContextsEqual IsValidDpiAwarenessContext
15063 SetProcessDpiAwarenessContext
17134 GetSystemDpiForProcess GetDpiFromDpiAwarenessContext SetThreadDpiHostingBehavior GetDpiAwarenessContextForProcess
17763 CreatePseudoConsole ResizePseudoConsole ClosePseudoConsole
22000 GetSystemMetricsForDpi2
'
newest=0 newest_api=
while IFS= read -r -d '' pe; do
  while read -r api; do
    build=$(printf '%s\n' "$api_table" | awk -v f="$api" '{ for (i = 2; i <= NF; i++) if ($i == f) { print $1; exit } }')
    if [ -n "$build" ] && [ "$build" -gt "$newest" ]; then newest=$build newest_api="$api (${pe#"$dir/"})"; fi
  done < <(LC_ALL=C x86_64-w64-mingw32-objdump -p "$pe" | awk '
    /^[[:space:]]*DLL Name:/ { in_dll = 1; next }
    in_dll && /^[[:space:]]*$/ { in_dll = 0 }
    in_dll && $1 ~ /^[0-9a-f]+$/ && NF >= 3 && $2 ~ /^[0-9]+$/ { print $3 }')
done < <(find "$dir" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
if [ "$newest" -gt "$minimum_build" ]; then
  log "FAIL: $newest_api needs Windows build $newest, newer than the stated minimum $minimum_name (build $minimum_build)"
  failed=1
else
  log "the newest Windows function imported: ${newest_api:-none of the table} (build $newest), within $minimum_name (build $minimum_build)"
fi

start_program "C:\\$folder\\ZURAvozodoz.exe" "$dir" "$work/program.log" test -f "$dir/Config.ini"
if [ -n "$window" ]; then
  name=$(xdotool getwindowname "$window")
  geometry=$(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')
  command -v import >/dev/null && import -window root "$zip.png" 2>/dev/null || true
  if [ "$name" = "$caption" ] && [ "$boxes" = 0 ]; then
    log "main window shown: \"$name\", $geometry, no error box (screenshot $zip.png)"
  else
    log "FAIL: a window shows, captioned \"$name\" (not \"$caption\"?), and $boxes error box(es)"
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

end_program "$work/program.log"

# A program folder the user cannot write: the zip unpacked into
# C:\Program Files\ZURAvozodoz, read-only. The program must start without an
# error box, keep its settings in the user's VirtualStore copy
# (%LOCALAPPDATA%\VirtualStore\Program Files\ZURAvozodoz\Config.ini) and
# write nothing beside itself.
protected="$WINEPREFIX/drive_c/Program Files/ZURAvozodoz"
mkdir -p "$protected"
unzip -q "$zip" -d "$work/protected"
mv "$work/protected/$top"/* "$protected/"
has_store() { [ -n "$(virtual_store)" ]; }
# check_protected LABEL LOG SCREENSHOT: the program of the read-only
# C:\Program Files\ZURAvozodoz started, looked at and ended.
check_protected() {
  local store
  if ! read_only "$protected"; then
    log "FAIL: cannot make C:\\Program Files\\ZURAvozodoz read-only (a read-only bind mount needs root)"
    failed=1
    return
  fi
  start_program 'C:\Program Files\ZURAvozodoz\ZURAvozodoz.exe' "$protected" "$2" has_store
  store=$(virtual_store)
  if [ -n "$window" ] && [ "$boxes" = 0 ]; then
    log "$1: main window shown, no error box"
  else
    log "FAIL: $1: $([ -n "$window" ] && echo "main window shown" || echo "no main window"), $boxes error box(es)"
    command -v import >/dev/null && import -window root "$3" 2>/dev/null && log "screenshot $3"
    failed=1
  fi
  if [ -n "$store" ] && [ "$(LC_ALL=C grep -c '' "$store")" = 4 ] && [ "$(LC_ALL=C grep -c $'\r$' "$store")" = 4 ] &&
    LC_ALL=C grep -q '^OutPath=.*\\'$'\r''$' "$store"; then
    log "settings in the user's copy: ${store#"$WINEPREFIX/drive_c/"} (4 lines, OutPath $(LC_ALL=C sed -n 's/^OutPath=//p' "$store" | tr -d '\r' | iconv -f GBK -t UTF-8))"
  else
    log "FAIL: no first-start Config.ini in the user's VirtualStore (%LOCALAPPDATA%\\VirtualStore\\Program Files\\ZURAvozodoz)"
    failed=1
  fi
  end_program "$2"
  writable "$protected"
}
check_protected 'read-only C:\Program Files\ZURAvozodoz' "$work/protected.log" "$zip.protected.png"
[ $failed = 0 ] && log "PASS: fresh prefix, $(unzip -Z1 "$zip" | grep -vc '/$') files from the zip, main window and Config.ini, also in a read-only Program Files"
[ -n "$msi" ] || exit $failed

# ---------------------------------------------------------------- the installer
msi_failed=$failed
failed=0
fresh_prefix prefix-msi win10
protected="$WINEPREFIX/drive_c/Program Files/ZURAvozodoz"
cp "$msi" "$next_msi" "$WINEPREFIX/drive_c/"
setup="C:\\$(basename "$msi")" next_setup="C:\\$(basename "$next_msi")"
wine_server_start
# reg_query KEY [VALUE]: the key's values ("NAME TYPE DATA" lines), or one's
# data ("(Default)": the key's default value, empty when it has none).
reg_query() {
  local which=(/v "${2:-}")
  [ "${2:-}" != '(Default)' ] || which=(/ve)
  # In English: Wine says "(Default)" and "(value not set)" in the locale's language.
  if [ $# = 1 ]; then LC_ALL=C LANG=C wine reg query "$1" 2>/dev/null | tr -d '\r'; else
    LC_ALL=C LANG=C wine reg query "$1" "${which[@]}" 2>/dev/null | tr -d '\r' |
      awk -v v="$2" '$1 == v { $1 = ""; $2 = ""; sub(/^  /, ""); if ($0 == "(value not set)") $0 = ""; print; f = 1 }
        END { exit !f }'
  fi
}
# Our products among the installed programs: their Uninstall keys.
ours() {
  { wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s 2>/dev/null || true; } | tr -d '\r' | awk '
    /^HKEY/ { key = $0 } /DisplayName/ && /Zorvik Digital Photo Compressor/ { print key }'
}
classes='HKLM\Software\Classes'
# .jpg's default as Windows sets it, which the installer must leave alone.
wine reg add "$classes\\.jpg" /ve /d jpegfile /f >/dev/null 2>&1
jpg_default=$(reg_query "$classes\\.jpg" '(Default)' || true)
# The Start menu's shortcut: Windows puts a per-machine install's into the
# common Programs folder, Wine into the user's.
shortcuts() {
  find "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" \
    "$WINEPREFIX/drive_c/users"/*/AppData/Roaming/Microsoft/Windows/Start\ Menu/Programs \
    -maxdepth 1 -name 'Zorvik Digital Photo Compressor.lnk' 2>/dev/null || true
}

# An older Windows (10 1607, one short of the minimum): the launch condition
# refuses it and installs nothing. Wine logs no launch condition's message
# under /qn: the message is the one of the condition on that build.
current='HKLM\Software\Microsoft\Windows NT\CurrentVersion'
build_number=$(reg_query "$current" CurrentBuildNumber)
wine reg add "$current" /v CurrentBuildNumber /d 14393 /f >/dev/null 2>&1
code=0
wine msiexec /i "$setup" /qn >/dev/null 2>&1 || code=$?
wine reg add "$current" /v CurrentBuildNumber /d "$build_number" /f >/dev/null 2>&1
message=$(msiinfo export "$msi" LaunchCondition | tr -d '\r' |
  awk -F '\t' -v b="$minimum_build" 'index($1, "ZUR_WINDOWS_BUILD >= " b ")") { print $2 }')
if [ $code != 0 ] && [ -n "$message" ] && [ ! -e "$protected" ]; then
  log "on build 14393 (Windows 10 1607) msiexec refuses (exit $code): \"… $message\""
else
  log "FAIL: on build 14393 msiexec exits $code, message \"${message}\", $([ -e "$protected" ] && echo "installed")"
  failed=1
fi

code=0
wine msiexec /i "$setup" /qn >/dev/null 2>&1 || code=$?
installed=$(cd "$protected" 2>/dev/null && find . -type f | sed 's|^\./||' | LC_ALL=C sort || true)
expected=$(unzip -Z1 "$zip" | grep -v '/$' | sed "s|^$top/||" | LC_ALL=C sort)
if [ $code = 0 ] && [ "$installed" = "$expected" ]; then
  log "msiexec /i /qn: $(printf '%s\n' "$installed" | grep -c '') files in C:\\Program Files\\ZURAvozodoz, the zip's"
else
  log "FAIL: msiexec /i /qn exits $code; installed files against the zip's:"
  diff <(printf '%s\n' "$expected") <(printf '%s\n' "$installed") | sed 's/^/  /' >&2 || true
  failed=1
fi
# The shortcut starts the installed program, with the icon the installer
# keeps (C:\windows\Installer\{product}\ZURAvozodoz.ico, the program's own).
shortcut=$(shortcuts)
icon=$(strings -el "$shortcut" 2>/dev/null | sed -n 's/^.\{0,1\}\(C:\\windows\\Installer\\.*\\ZURAvozodoz\.ico\)$/\1/p' | head -n 1)
icon_file=$WINEPREFIX/drive_c/$(printf '%s' "${icon#C:\\}" | tr '\\' /)
if [ -n "$shortcut" ] && strings "$shortcut" | grep -xF 'C:\Program Files\ZURAvozodoz\ZURAvozodoz.exe' >/dev/null &&
  [ -n "$icon" ] && cmp -s "$icon_file" "$(dirname "$0")/../app/res/ZURAvozodoz.ico"; then
  log "Start menu shortcut: ${shortcut#"$WINEPREFIX/drive_c/"}, to the program, with its icon ($icon)"
else
  log "FAIL: no Start menu shortcut to C:\Program Files\ZURAvozodoz\ZURAvozodoz.exe with the program's icon (${shortcut:-none})"
  failed=1
fi
# The entry among the installed programs; Windows shows the product's icon
# (ARPPRODUCTICON), which Windows Installer records with the product.
entry=$(ours)
product_icon=$({ wine reg query 'HKLM\Software\Classes\Installer\Products' /s 2>/dev/null || true; } | tr -d '\r' |
  awk '/^HKEY/ { icon = ""; name = 0 } $1 == "ProductIcon" { icon = $3 } $1 == "ProductName" && /Zorvik Digital Photo Compressor/ { name = 1 }
    icon != "" && name { print icon; exit }')
if [ "$(printf '%s\n' "$entry" | grep -c .)" = 1 ] && [ "$(reg_query "$entry" DisplayVersion)" = 2.0.0 ] &&
  [ "$(reg_query "$entry" Publisher)" = 'Zorvik Software Studio' ] && [ "$product_icon" = "$icon" ]; then
  log "installed programs: \"$(reg_query "$entry" DisplayName)\" $(reg_query "$entry" DisplayVersion), $(reg_query "$entry" Publisher), icon $product_icon"
else
  log "FAIL: no single entry with name, version, publisher and icon among the installed programs:"
  [ -n "$entry" ] && reg_query "$entry" | sed 's/^/  /' >&2
  failed=1
fi
# "Open with": the application and the extensions' ProgID lists, never their default.
app="$classes\\Applications\\ZURAvozodoz.exe"
missing=()
for ext in .jpg .jpeg; do
  reg_query "$app\\SupportedTypes" $ext >/dev/null || missing+=("$app\\SupportedTypes $ext")
  reg_query "$classes\\$ext\\OpenWithProgids" Zorvik.ZURAvozodoz.jpeg >/dev/null || missing+=("$ext\\OpenWithProgids")
done
reg_query "$app\\shell\\open\\command" '(Default)' | grep -F '"C:\Program Files\ZURAvozodoz\ZURAvozodoz.exe" "%1"' >/dev/null ||
  missing+=("$app\\shell\\open\\command")
reg_query "$classes\\Zorvik.ZURAvozodoz.jpeg\\shell\\open\\command" '(Default)' | grep -F 'ZURAvozodoz.exe' >/dev/null ||
  missing+=("the ProgID's command")
[ "$(reg_query "$classes\\.jpg" '(Default)' || true)" = "$jpg_default" ] || missing+=("(the default of .jpg changed)")
if [ ${#missing[@]} = 0 ]; then
  log "\"Open with\" for .jpg and .jpeg, the default of .jpg left as it was (\"${jpg_default}\")"
else
  log "FAIL: \"Open with\": missing ${missing[*]}"
  failed=1
fi
wine_server_stop
check_protected 'installed in C:\Program Files\ZURAvozodoz' "$work/installed.log" "$msi.png"
store=$(virtual_store)

# The next version over this one: it replaces it.
wine_server_start
code=0
wine msiexec /i "$next_setup" /qn >/dev/null 2>&1 || code=$?
entry=$(ours)
if [ $code = 0 ] && [ "$(printf '%s\n' "$entry" | grep -c .)" = 1 ] && [ "$(reg_query "$entry" DisplayVersion)" != 2.0.0 ] &&
  [ -f "$protected/ZURAvozodoz.exe" ]; then
  log "the next version over it: one entry, version $(reg_query "$entry" DisplayVersion)"
else
  log "FAIL: the next version over it: exit $code, entries: $(echo $entry)"
  failed=1
fi

code=0
wine msiexec /x "$next_setup" /qn >/dev/null 2>&1 || code=$?
left=()
[ -z "$(find "$protected" -type f 2>/dev/null)" ] || left+=("files in C:\\Program Files\\ZURAvozodoz")
[ -z "$(shortcuts)" ] || left+=("the shortcut")
[ -z "$icon" ] || [ ! -e "$icon_file" ] || left+=("the installer's copy of the icon")
[ -z "$(ours)" ] || left+=("the entry among the installed programs")
! reg_query "$app" >/dev/null || left+=("$app")
! reg_query "$classes\\Zorvik.ZURAvozodoz.jpeg" >/dev/null || left+=("the ProgID")
for ext in .jpg .jpeg; do
  ! reg_query "$classes\\$ext\\OpenWithProgids" Zorvik.ZURAvozodoz.jpeg >/dev/null || left+=("$ext's OpenWithProgids value")
done
[ "$(reg_query "$classes\\.jpg" '(Default)' || true)" = "$jpg_default" ] || left+=("a changed default of .jpg")
if [ $code = 0 ] && [ ${#left[@]} = 0 ] && [ -n "$store" ] && [ -f "$store" ]; then
  log "msiexec /x /qn: nothing of ours left; the user's settings kept (${store#"$WINEPREFIX/drive_c/"})"
else
  log "FAIL: msiexec /x /qn exits $code, leaves: ${left[*]:-nothing}; the user's settings $([ -n "$store" ] && [ -f "$store" ] && echo kept || echo gone)"
  failed=1
fi
wine_server_stop
[ $failed = 0 ] && log "PASS: the installer in a fresh prefix: refused by Windows 10 1607, installed, shortcut, entry, Open with, main window, upgraded, removed"
[ $msi_failed = 0 ] && [ $failed = 0 ]

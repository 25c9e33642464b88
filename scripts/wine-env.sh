#!/usr/bin/env bash
# The Wine environment for the cross-built programs (see cmake/mingw-w64.cmake).
#   source scripts/wine-env.sh          # sets WINEPREFIX, WINEPATH, ... in this shell
#   scripts/wine-env.sh prog.exe args   # runs prog.exe under Wine in that environment
# The prefix is private to the toolchain cache (<cache>/wineprefix unless
# WINEPREFIX is set) and is created once, under a lock, on first use.
# WINEPATH finds the Qt, libjpeg-turbo and MinGW runtime DLLs, so programs
# run from the build tree without DLLs copied beside them.
# Set LANG=zh_CN.UTF-8 for the ANSI code page 936 (GBK).

_zur_here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
. "$_zur_here/windows-toolchain.sh"
. "$_zur_here/wine-server.sh"
_zur_cache=$ZUR_WIN_CACHE
export WINEPREFIX="${WINEPREFIX:-$_zur_cache/wineprefix}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer dialogs while the prefix is created.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

_zur_winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
_zur_dlls=""
while read -r _zur_dir; do _zur_dlls+="${_zur_dlls:+;}$(_zur_winpath "$_zur_dir")"; done < <(zur_win_dll_dirs)
unset _zur_dir
case ";${WINEPATH:-};" in
  *";$_zur_dlls;"*) ;;
  *) export WINEPATH="$_zur_dlls${WINEPATH:+;$WINEPATH}" ;;
esac
# Wine hides the Unix QT_* variables from Windows programs (so the host's Qt
# settings do not leak in) but passes WINEQT_FOO on as QT_FOO; running a
# program through this script converts QT_FOO itself (ctest's ENVIRONMENT).
# Qt finds its plugins beside its DLLs anyway; this names them for any program.
export WINEQT_PLUGIN_PATH="${WINEQT_PLUGIN_PATH:-Z:$_zur_cache/prefix/plugins}"
# Without a console window QtTest and qDebug write to OutputDebugString,
# which Wine drops; this sends them to stdout/stderr.
export WINEQT_FORCE_STDERR_LOGGING="${WINEQT_FORCE_STDERR_LOGGING:-1}"
unset _zur_dlls

if [ ! -f "$WINEPREFIX/.zur-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.zur-ready" ]; then
      wineboot -i </dev/null >/dev/null 2>&1 9>&- && timeout 120 wineserver -w && touch "$WINEPREFIX/.zur-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
# \\localhost\c$ reaches drive C: as Windows' administrative share does, so
# tests can use a UNC folder: Wine maps \\server\share to
# dosdevices/unc/server/share.
if [ ! -L "$WINEPREFIX/dosdevices/unc/localhost/c\$" ] && [ -d "$WINEPREFIX/dosdevices" ]; then
  mkdir -p "$WINEPREFIX/dosdevices/unc/localhost" &&
    ln -sfn ../../../drive_c "$WINEPREFIX/dosdevices/unc/localhost/c\$" 2>/dev/null || true
fi
unset _zur_cache _zur_here
unset -f _zur_winpath

# Executed rather than sourced: run the program.
if [ "${BASH_SOURCE[0]}" = "$0" ] && [ $# -gt 0 ]; then
  for _zur_name in $(compgen -e); do
    case "$_zur_name" in QT_*) export "WINE$_zur_name=${!_zur_name}" ;; esac
  done
  # A wineserver started by the program itself would run Wine's background
  # processes (services.exe, ...) on the program's stdout and stderr, where
  # ctest or a test driver reading them would wait for them to exit. So the
  # server and those processes start apart (scripts/wine-server.sh), before
  # the program, and stay ZUR_WINESERVER_LINGER seconds (at least 2, so that
  # the program finds them) after the last program ends; a CI step starts
  # them itself for the whole step. Wine's desktop keeps the display it
  # started with: a server started without DISPLAY cannot show windows (a
  # Qt program on the windows platform then spins), one started on an X
  # server that has gone is broken. So a program wanting another display
  # than the running server's waits (bounded) for that server to end.
  (
    flock 9
    linger=${ZUR_WINESERVER_LINGER:-10}
    [ "$linger" -ge 2 ] 2>/dev/null || linger=2
    if ! wine_server_try_start "$linger"; then
      [ "$(cat "$WINEPREFIX.display" 2>/dev/null)" = "$(wine_display_id)" ] && exit 0
      if ! timeout 120 wineserver -w; then
        echo "wine-env.sh: the Wine server of $WINEPREFIX runs on another display ($(cat "$WINEPREFIX.display" 2>/dev/null)) and did not end; end it: WINEPREFIX=$WINEPREFIX wineserver -k" >&2
        exit 1
      fi
      wine_server_try_start "$linger" || exit 0
    fi
    wine_server_boot || true
  ) 9>"$WINEPREFIX.lock" || exit 1
  exec "${ZUR_WINE:-wine}" "$@"
fi

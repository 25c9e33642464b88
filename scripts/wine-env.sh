#!/usr/bin/env bash
# The Wine environment for the cross-built programs (see cmake/mingw-w64.cmake).
#   source scripts/wine-env.sh          # sets WINEPREFIX, WINEPATH, ... in this shell
#   scripts/wine-env.sh prog.exe args   # runs prog.exe under Wine in that environment
# The prefix is private to the toolchain cache (<cache>/wineprefix unless
# WINEPREFIX is set) and is created once, under a lock, on first use.
# WINEPATH finds the Qt, libjpeg-turbo and MinGW runtime DLLs, so programs
# run from the build tree without DLLs copied beside them.
# Set LANG=zh_CN.UTF-8 for the ANSI code page 936 (GBK).

_zur_cache="${ZUR_WIN_CACHE:-$HOME/.cache/zuravozodoz-win}"
export WINEPREFIX="${WINEPREFIX:-$_zur_cache/wineprefix}"
export WINEARCH=win64
export WINEDEBUG="${WINEDEBUG:--all}"
# No Mono or Gecko installer dialogs while the prefix is created.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

_zur_winpath() { printf 'Z:%s' "$1" | tr / '\\'; }
_zur_dlls="$(_zur_winpath "$_zur_cache/prefix/bin");$(_zur_winpath /usr/lib/gcc/x86_64-w64-mingw32/12-posix);$(_zur_winpath /usr/x86_64-w64-mingw32/lib)"
case ";${WINEPATH:-};" in
  *";$_zur_dlls;"*) ;;
  *) export WINEPATH="$_zur_dlls${WINEPATH:+;$WINEPATH}" ;;
esac
# Qt also finds them beside its DLLs; this names them for any program.
export QT_PLUGIN_PATH="${QT_PLUGIN_PATH:-Z:$_zur_cache/prefix/plugins}"
unset _zur_dlls

if [ ! -f "$WINEPREFIX/.zur-ready" ]; then
  mkdir -p "$(dirname "$WINEPREFIX")"
  (
    flock 9
    if [ ! -f "$WINEPREFIX/.zur-ready" ]; then
      wineboot -i >/dev/null 2>&1 && wineserver -w && touch "$WINEPREFIX/.zur-ready"
    fi
  ) 9>"$WINEPREFIX.lock"
fi
unset _zur_cache
unset -f _zur_winpath

# Executed rather than sourced: run the program.
if [ "${BASH_SOURCE[0]}" = "$0" ] && [ $# -gt 0 ]; then
  exec "${ZUR_WINE:-wine}" "$@"
fi

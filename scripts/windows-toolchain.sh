# Sourced: where the Windows toolchain lives, for the scripts that build,
# package or run the cross-built program.
#   ZUR_WIN_CACHE  the cache of scripts/windows-deps.sh (exported; set it to
#                  use another one)
#   zur_win_dll_dirs  prints the folders of the DLLs a cross-built program
#                  loads besides Windows' own, one a line: the cache's Qt and
#                  libjpeg-turbo, then the MinGW runtime (libstdc++,
#                  libgcc_s, libwinpthread) as the cross compiler finds it.
export ZUR_WIN_CACHE="${ZUR_WIN_CACHE:-$HOME/.cache/zuravozodoz-win}"

zur_win_dll_dirs() {
  local dll path
  printf '%s\n' "$ZUR_WIN_CACHE/prefix/bin"
  for dll in libstdc++-6.dll libwinpthread-1.dll; do
    path=$(x86_64-w64-mingw32-gcc-posix -print-file-name="$dll" 2>/dev/null) || continue
    [ -f "$path" ] && (cd "$(dirname "$path")" && pwd -P)
  done | awk '!seen[$0]++'
}

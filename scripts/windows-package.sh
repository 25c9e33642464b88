#!/usr/bin/env bash
# Makes the Windows package ZURAvozodoz-<version>-win64.zip: the program, the
# Qt plugins it loads, Qt's Chinese translation, and every DLL they import
# that is not part of Windows, then checks the zip in a fresh Wine prefix
# (scripts/windows-package-check.sh).
#
#   scripts/windows-package.sh [--no-check] [BUILD_DIR]   (default build-win)
#
# The program target is built in BUILD_DIR (scripts/build.sh --windows). The
# zip is written to BUILD_DIR. Needs the toolchain of scripts/windows-deps.sh
# (ZUR_WIN_CACHE).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

check=1
if [ "${1:-}" = "--no-check" ]; then check=0; shift; fi
build=${1:-build-win}
log() { printf '[windows-package] %s\n' "$*"; }

bash scripts/build.sh --windows "$build" ZURAvozodoz >/dev/null
exe=$build/app/ZURAvozodoz.exe
# The cache the build dir was configured with is the one whose DLLs it linked.
ZUR_WIN_CACHE=$(sed -n 's/^ZUR_WIN_CACHE:[A-Z]*=//p' "$build/CMakeCache.txt")
. scripts/windows-toolchain.sh
prefix=$ZUR_WIN_CACHE/prefix

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "no project VERSION in $build/CMakeCache.txt" >&2; exit 1; }
name=ZURAvozodoz-$version-win64

# Where the non-system DLLs come from: the cache's Qt and libjpeg-turbo, and
# the MinGW runtime (the same folders as scripts/wine-env.sh's WINEPATH). A
# DLL found in none of them is the system's (KERNEL32, USER32, msvcrt, ...).
mapfile -t search < <(zur_win_dll_dirs)
find_dll() {
  local d f
  for d in "${search[@]}"; do
    f=$(find "$d" -maxdepth 1 -type f -iname "$1" -print -quit)
    [ -n "$f" ] && { echo "$f"; return 0; }
  done
  return 0
}

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
out=$stage/$name
mkdir -p "$out/translations"

# The plugins Qt loads at run time, which no import table names: the
# windows platform, the native style, and the picture formats the preview
# reads besides JPEG (BMP and PNG are built into Qt itself).
plugins=(platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qgif.dll imageformats/qico.dll)
cp "$exe" "$out/"
queue=("$out/ZURAvozodoz.exe")
for p in "${plugins[@]}"; do
  mkdir -p "$out/$(dirname "$p")"
  cp "$prefix/plugins/$p" "$out/$p"
  queue+=("$out/$p")
done

# Walk the import tables: every DLL found in the search folders goes beside
# the exe, and its own imports are walked in turn.
declare -A seen=()
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  while read -r dll; do
    key=${dll,,}
    [ -n "${seen[$key]:-}" ] && continue
    seen[$key]=1
    found=$(find_dll "$dll")
    [ -n "$found" ] || continue
    cp "$found" "$out/$(basename "$found")"
    queue+=("$out/$(basename "$found")")
  done < <(x86_64-w64-mingw32-objdump -p "$file" | sed -n 's/^[[:space:]]*DLL Name: //p')
done

# Qt's own Chinese texts (message-box buttons, context menus); the program
# loads them from "translations" beside itself. From qt6-translations-l10n.
qm=/usr/share/qt6/translations/qtbase_zh_CN.qm
[ -f "$qm" ] || { echo "$qm is missing (qt6-translations-l10n)" >&2; exit 1; }
cp "$qm" "$out/translations/"

zip=$root/$build/$name.zip
rm -f "$zip"
(cd "$stage" && TZ=UTC zip -qrX "$zip" "$name")
log "$zip: $(du -k "$zip" | cut -f1) KB, $(unzip -Z1 "$zip" | grep -vc '/$') files:"
(cd "$out" && find . -type f | sed 's|^\./||' | sort | sed 's/^/  /')

if [ $check = 1 ]; then
  bash scripts/windows-package-check.sh "$zip"
fi

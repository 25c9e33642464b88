#!/usr/bin/env bash
# Makes the Windows packages ZURAvozodoz-<version>-win64.zip: the program,
# the Qt plugins it loads, Qt's Chinese translation, and every DLL they
# import that is not part of Windows, all stripped of debug information; a
# readme in Chinese and English (README.txt) and the licence notices of what
# it ships (licenses/); and beside it the Windows Installer package
# ZURAvozodoz-<version>-win64.msi of the same folder (wixl, msitools:
# packaging/windows/ZURAvozodoz.wxs); then checks both in fresh Wine
# prefixes (scripts/windows-package-check.sh).
#
#   scripts/windows-package.sh [--no-check] [BUILD_DIR]   (default build-win)
#
# The program target is built in BUILD_DIR (scripts/build.sh --windows). The
# zip and the installer are written to BUILD_DIR. Needs the toolchain of scripts/windows-deps.sh
# (ZUR_WIN_CACHE).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/lib.sh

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
zur_on_exit 'rm -rf "$stage"'
out=$stage/$name
mkdir -p "$out/translations"

# The plugins Qt loads at run time, which no import table names: the
# windows platform, the native style, and the one picture format the
# thumbnail reads besides JPEG that Qt has no built-in reader for, icons
# (BMP and PNG are built into Qt itself; Qt reads no metafiles).
plugins=(platforms/qwindows.dll styles/qwindowsvistastyle.dll imageformats/qico.dll)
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

# No debug information in anything shipped: the cache's Qt and libjpeg-turbo
# and the MinGW runtime carry it (a third of the program folder). Only the
# copies are stripped.
while IFS= read -r -d '' pe; do
  x86_64-w64-mingw32-strip --strip-all "$pe"
done < <(find "$out" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)

# The readme, in Chinese and English, as Notepad reads it: UTF-8 with a byte
# order mark, CR LF.
homepage=$(sed -n 's/^CMAKE_PROJECT_HOMEPAGE_URL:[A-Z]*=//p' "$build/CMakeCache.txt")
[ -n "$homepage" ] || { echo "no home page address (CMakeLists.txt's project HOMEPAGE_URL)" >&2; exit 1; }
{
  printf '\357\273\277'
  sed -e "s|@VERSION@|$version|g" -e "s|@HOMEPAGE@|$homepage|g" -e 's/$/\r/' packaging/windows/README.txt
} >"$out/README.txt"

# The licence notices of what the zip ships, from the sources and the Debian
# packages it was built from; every DLL must belong to one of them.
lic=$out/licenses
mkdir -p "$lic"
toolchain=${prefix%/prefix}  # the cache: sources and build stamps beside the prefix
qt_src=$(find "$toolchain/src" -maxdepth 1 -type d -name 'qt6-base-*' -print -quit)
jpeg_src=$(find "$toolchain/src" -maxdepth 1 -type d -name 'libjpeg-turbo-*' -print -quit)
[ -n "$qt_src" ] && [ -n "$jpeg_src" ] || { echo "no Qt or libjpeg-turbo source in $toolchain/src" >&2; exit 1; }
debian_version() { sed -n '1s/^[^ ]* (\([^)]*\)).*/\1/p' "$1/debian/changelog"; }
qt_version=$(debian_version "$qt_src")
jpeg_version=$(debian_version "$jpeg_src")
package_of() { dpkg -S "$1" 2>/dev/null | head -n 1 | cut -d: -f1; }
package_version() { dpkg-query -W -f='${Version}' "$1"; }
runtime_pkg=$(package_of "$(find_dll libstdc++-6.dll)")
pthreads_pkg=$(package_of "$(find_dll libwinpthread-1.dll)")
translations_pkg=$(package_of "$qm")
[ -n "$runtime_pkg" ] && [ -n "$pthreads_pkg" ] && [ -n "$translations_pkg" ] ||
  { echo "cannot tell which Debian packages the runtime DLLs come from" >&2; exit 1; }
cp /usr/share/common-licenses/LGPL-3 "$lic/LGPL-3.txt"
cp /usr/share/common-licenses/GPL-3 "$lic/GPL-3.txt"
cp "$qt_src/debian/copyright" "$lic/Qt-copyright.txt"
cp "/usr/share/doc/$translations_pkg/copyright" "$lic/Qt-translations-copyright.txt"
cp "$jpeg_src/README.ijg" "$lic/libjpeg-turbo-README.ijg.txt"
cp "$jpeg_src/LICENSE.md" "$lic/libjpeg-turbo-LICENSE.md.txt"
cp "$jpeg_src/debian/copyright" "$lic/libjpeg-turbo-copyright.txt"
cp "/usr/share/doc/$runtime_pkg/copyright" "$lic/GCC-runtime-copyright.txt"
cp "/usr/share/doc/$pthreads_pkg/copyright" "$lic/winpthreads-copyright.txt"
for dll in $(cd "$out" && find . -iname '*.dll' | sed 's|^\./||'); do
  case "$dll" in
    Qt6*.dll | platforms/* | styles/* | imageformats/* | libjpeg-62.dll | libstdc++-6.dll | libgcc_s_seh-1.dll | libwinpthread-1.dll) ;;
    *) echo "no licence notice for $dll: add it to licenses/README.txt" >&2; exit 1 ;;
  esac
done
sed -e 's/$/\r/' >"$lic/README.txt" <<EOF
The licences of what ZURAvozodoz $version for Windows ships
==========================================================

Qt $(cut -d' ' -f1 "$toolchain/stamps/qt"): Qt6Core.dll, Qt6Gui.dll, Qt6Widgets.dll, platforms/qwindows.dll,
styles/qwindowsvistastyle.dll, imageformats/qico.dll
  Licence: GNU Lesser General Public License version 3 (LGPL-3.txt, which adds
  its permissions to the GNU General Public License version 3, GPL-3.txt).
  Copyright holders and the licences of the parts Qt bundles: Qt-copyright.txt.
  Source: built unchanged from Debian's source package qt6-base, version
  $qt_version, with only the debug information stripped afterwards:
    https://snapshot.debian.org/package/qt6-base/$qt_version/
    (on Debian: apt-get source qt6-base=$qt_version)
  configured with:
    $(cut -d' ' -f2- "$toolchain/stamps/qt")
  You may replace these DLLs with your own build of that source.

Qt's Chinese translation: translations/qtbase_zh_CN.qm
  From Debian's package $translations_pkg $(package_version "$translations_pkg"): GPL version 3 with
  the Qt Company GPL Exception 1.0, see Qt-translations-copyright.txt and
  GPL-3.txt.

libjpeg-turbo $(cut -d' ' -f1 "$toolchain/stamps/jpeg"): libjpeg-62.dll
  Licences: the IJG licence (libjpeg-turbo-README.ijg.txt, "LEGAL ISSUES"),
  the modified (3-clause) BSD licence (libjpeg-turbo-LICENSE.md.txt) and the
  zlib licence ("License: Zlib" in libjpeg-turbo-copyright.txt, which names
  the copyright holders of every file). This software is based in part on
  the work of the Independent JPEG Group.
  Source: Debian's source package libjpeg-turbo, version $jpeg_version.

GCC runtime libraries: libstdc++-6.dll, libgcc_s_seh-1.dll
  Licence: GNU General Public License version 3 (GPL-3.txt) with the GCC
  Runtime Library Exception, version 3.1 (its text is in
  GCC-runtime-copyright.txt).
  From Debian's package $runtime_pkg $(package_version "$runtime_pkg").

winpthreads (mingw-w64): libwinpthread-1.dll
  Licences: the MIT (expat) licence and the BSD licences of its parts, in
  winpthreads-copyright.txt (the section mingw-w64-libraries/winpthreads).
  From Debian's package $pthreads_pkg $(package_version "$pthreads_pkg").
EOF

zip=$root/$build/$name.zip
rm -f "$zip"
(cd "$stage" && TZ=UTC zip -qrX "$zip" "$name")
log "$zip: $(du -k "$zip" | cut -f1) KB, $(unzip -Z1 "$zip" | grep -vc '/$') files:"
(cd "$out" && find . -type f | sed 's|^\./||' | sort | sed 's/^/  /')

# The installer: the zip's folder as the program's files (wixl-heat's
# fragment, one component per file), the shortcut, the registration and the
# launch condition of the .wxs. wixl reads its sources relative to the
# current folder.
zur_need wixl:wixl wixl-heat:wixl
msi=$root/$build/$name.msi
cp app/res/ZURAvozodoz.ico packaging/windows/ZURAvozodoz.wxs "$stage/"
(
  cd "$stage"
  find "$name" -type f | LC_ALL=C sort |
    wixl-heat --prefix "$name/" --directory-ref INSTALLDIR --component-group ProgramFiles --var var.SourceDir --win64 \
      >files.wxs
  wixl_build() {
    wixl --arch x64 -D Win64=yes -D Version="$1" -D SourceDir="$name" -D Icon=ZURAvozodoz.ico -D Homepage="$homepage" \
      -o "$2" ZURAvozodoz.wxs files.wxs
  }
  rm -f "$msi"
  wixl_build "$version" "$msi"
  # For the check only: the same program as the next minor version, which
  # must replace this one.
  [ $check = 0 ] || wixl_build "${version%%.*}.$((${version#*.} + 1))" "$stage/${name/-$version-/-next-}.msi"
)
log "$msi: $(du -k "$msi" | cut -f1) KB, $(msiinfo export "$msi" File | tail -n +4 | grep -c '') files"

if [ $check = 1 ]; then
  bash scripts/windows-package-check.sh "$zip" "$msi" "$stage/${name/-$version-/-next-}.msi"
fi

#!/usr/bin/env bash
# Sets up the Windows cross toolchain: installs the Debian packages that are
# missing (scripts/deps.sh --windows), fetches Debian's qt6-base and
# libjpeg-turbo sources from the machine's own Debian archive through a
# private apt configuration, and cross-builds them and GoogleTest into
#   <cache>/prefix   (the cache: ZUR_WIN_CACHE, scripts/windows-toolchain.sh)
# beside fonts for Qt's offscreen platform and a ready Wine prefix
# (<cache>/wineprefix). Build trees are removed after install; the sources
# stay in <cache>/src for a rebuild with other settings; logs are <cache>/*.log.
# Every step leaves a stamp holding its settings, so with a complete cache
# this is a quick no-op; change a step's settings and only that step reruns.
#
# Environment: ZUR_WIN_CACHE (cache folder), JOBS (parallel jobs, default:
# all cores). Run as root or with sudo available.
# Use the result with cmake/mingw-w64.cmake and scripts/wine-env.sh.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
toolchain="$here/../cmake/mingw-w64.cmake"
. "$here/lib.sh"
. "$here/windows-toolchain.sh"
cache="$ZUR_WIN_CACHE"
jobs="$JOBS"
prefix="$cache/prefix"
stamps="$cache/stamps"
mkdir -p "$cache" "$stamps"
cache="$(cd "$cache" && pwd)"
prefix="$cache/prefix"
stamps="$cache/stamps"

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
log() { printf '[windows-deps] %s\n' "$*"; }

# --- Debian packages --------------------------------------------------------
bash "$here/deps.sh" --windows

# Wine takes its ANSI code page from the locale: zh_CN.UTF-8 gives 936 (GBK).
if ! locale -a 2>/dev/null | grep -qix 'zh_CN\.utf-\?8'; then
  log "generating the zh_CN.UTF-8 locale"
  if ! grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen; then
    if grep -q '^# *zh_CN.UTF-8 UTF-8' /etc/locale.gen; then
      $SUDO sed -i 's/^# *\(zh_CN.UTF-8 UTF-8\)/\1/' /etc/locale.gen
    else
      echo 'zh_CN.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
    fi
  fi
  $SUDO locale-gen >/dev/null
fi

# Output goes to <cache>/<step>.log; a failure shows its end.
run_logged() {
  local step="$1"; shift
  if ! "$@" >"$cache/$step.log" 2>&1; then
    grep -E 'FAILED|error|Error' "$cache/$step.log" | tail -n 20 >&2 || true
    log "$step failed; see $cache/$step.log" >&2
    exit 1
  fi
}

# A stamp is current when it holds exactly the given settings.
stamp_ok() { [ -f "$stamps/$1" ] && [ "$(cat "$stamps/$1")" = "$2" ]; }
stamp_set() { printf '%s' "$2" >"$stamps/$1"; }

# --- Sources ----------------------------------------------------------------
src="$cache/src"
fetch_source() { # package, glob of its source folder; prints the folder
  local pkg="$1" glob="$2" dir
  dir="$(compgen -G "$src/$glob" | head -n1 || true)"
  if [ -n "$dir" ] && stamp_ok "src-$pkg" "$dir"; then echo "$dir"; return; fi
  local apt="$cache/apt" archive key found
  if ! found="$(zur_apt_archive bookworm)"; then
    log "the sources of $pkg come from a Debian archive, but no apt source of this machine names one for bookworm main" >&2
    log "(a \"deb URI bookworm main\" line in /etc/apt/sources.list, or a .sources file in /etc/apt/sources.list.d/ with Types: deb, Suites: bookworm, Components: main); add one and run this again" >&2
    exit 1
  fi
  read -r archive key <<<"$found"
  mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$src"
  local opts=""
  [ -n "$key" ] && [ -f "$key" ] && opts="[signed-by=$key] "
  echo "deb-src ${opts}${archive} bookworm main" >"$apt/sources.list"
  local aptopts=(-o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=-
                 -o Dir::State::Lists="$apt/lists" -o Dir::Cache="$apt/cache"
                 -o APT::Sandbox::User=root)
  log "fetching the Debian source of $pkg from $archive" >&2
  run_logged "src-$pkg-update" apt-get "${aptopts[@]}" update
  rm -rf "$src"/$glob
  (cd "$src" && run_logged "src-$pkg" apt-get "${aptopts[@]}" source "$pkg")
  rm -f "$src"/*.orig.tar.* "$src"/*.debian.tar.* "$src"/*.dsc
  dir="$(compgen -G "$src/$glob" | head -n1)"
  stamp_set "src-$pkg" "$dir"
  echo "$dir"
}

build="$cache/build"
cmake_cross() { # name, source dir, cmake options...
  local name="$1" source="$2"; shift 2
  rm -rf "${build:?}/$name"
  run_logged "$name-configure" cmake -S "$source" -B "$build/$name" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DZUR_WIN_CACHE="$cache" \
    -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release "$@"
  run_logged "$name-build" cmake --build "$build/$name" --parallel "$jobs"
  run_logged "$name-install" cmake --install "$build/$name"
  rm -rf "${build:?}/$name"
}

# --- libjpeg-turbo: libjpeg-62.dll, with nasm SIMD so its float DCT rounds as
# Linux's does; cjpeg.exe/djpeg.exe serve tests as oracles.
jpeg_opts=(-DENABLE_SHARED=ON -DENABLE_STATIC=OFF -DWITH_JPEG8=OFF -DWITH_TURBOJPEG=OFF
           -DWITH_SIMD=ON -DREQUIRE_SIMD=ON -DCMAKE_ASM_NASM_COMPILER=nasm)
if ! stamp_ok jpeg "2.1.5 ${jpeg_opts[*]}"; then
  dir="$(fetch_source libjpeg-turbo 'libjpeg-turbo-2.1.5*/')"
  log "building libjpeg-turbo (-j$jobs)"
  start=$SECONDS
  cmake_cross jpeg "$dir" "${jpeg_opts[@]}"
  log "libjpeg-turbo done in $((SECONDS - start)) s"
  stamp_set jpeg "2.1.5 ${jpeg_opts[*]}"
fi

# --- GoogleTest, static, from Debian's own source.
gtest_opts=(-DBUILD_GMOCK=ON -DBUILD_SHARED_LIBS=OFF -Dgtest_disable_pthreads=OFF)
gtest_version="$(dpkg-query -W -f='${Version}' googletest)"
if ! stamp_ok gtest "$gtest_version ${gtest_opts[*]}"; then
  log "building GoogleTest $gtest_version (-j$jobs)"
  start=$SECONDS
  cmake_cross gtest /usr/src/googletest "${gtest_opts[@]}"
  log "GoogleTest done in $((SECONDS - start)) s"
  stamp_set gtest "$gtest_version ${gtest_opts[*]}"
fi

# --- qtbase 6.4.2: Core, Gui, Widgets, Test; the windows, offscreen platform
# plugins and the windowsvista style. Everything else is off to keep the
# build short (direct2d stays: Qt 6.4 compiles the DirectWrite font database
# only with it; its own platform plugin, direct2d1_1, goes), and so are the
# widgets, dialogs, graphics view, undo framework and document writers the
# program does not use (the input dialog and the command link button stay:
# the windowsvista style includes their headers); host tools are Debian's
# Qt 6.4.2. Debian's source lacks wintab.h, hence no tablet events.
qt_opts=(
  -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
  -DBUILD_SHARED_LIBS=ON -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
  -DQT_BUILD_TOOLS_WHEN_CROSSCOMPILING=OFF
  -DFEATURE_tabletevent=OFF
  -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF
  -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
  -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF
  -DFEATURE_jpeg=OFF -DFEATURE_system_jpeg=OFF
  -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
  -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_doubleconversion=OFF
  -DFEATURE_system_libb2=OFF -DFEATURE_freetype=ON
  -DFEATURE_direct2d1_1=OFF -DFEATURE_gif=OFF -DFEATURE_textodfwriter=OFF -DFEATURE_textmarkdownwriter=OFF
  -DFEATURE_undocommand=OFF -DFEATURE_graphicsview=OFF -DFEATURE_graphicseffect=OFF
  -DFEATURE_mdiarea=OFF -DFEATURE_calendarwidget=OFF -DFEATURE_datetimeedit=OFF -DFEATURE_dial=OFF
  -DFEATURE_lcdnumber=OFF -DFEATURE_keysequenceedit=OFF -DFEATURE_fontcombobox=OFF
  -DFEATURE_toolbox=OFF -DFEATURE_splashscreen=OFF -DFEATURE_colordialog=OFF -DFEATURE_fontdialog=OFF
  -DFEATURE_wizard=OFF -DFEATURE_errormessage=OFF -DFEATURE_progressdialog=OFF
  -DFEATURE_columnview=OFF -DFEATURE_datawidgetmapper=OFF -DFEATURE_undoview=OFF
)
if ! stamp_ok qt "6.4.2 ${qt_opts[*]}"; then
  dir="$(fetch_source qt6-base 'qt6-base-6.4.2*/')"
  log "building qtbase 6.4.2 (-j$jobs; logs in $cache/qt-*.log)"
  start=$SECONDS
  cmake_cross qt "$dir" "${qt_opts[@]}"
  log "qtbase done in $((SECONDS - start)) s"
  stamp_set qt "6.4.2 ${qt_opts[*]}"
fi

# --- Fonts for the offscreen platform, which on Windows reads only
# <Qt>/lib/fonts (the windows platform uses Wine's fonts): Latin and CJK.
fonts=(/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
       /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf
       /usr/share/fonts/truetype/wqy/wqy-microhei.ttc)
if ! stamp_ok fonts "${fonts[*]}"; then
  mkdir -p "$prefix/lib/fonts"
  cp -f "${fonts[@]}" "$prefix/lib/fonts/"
  stamp_set fonts "${fonts[*]}"
fi

# --- The Wine prefix, so that no test pays for creating it (about 10 s, more
# than gtest_discover_tests waits by default).
if [ ! -f "$cache/wineprefix/.zur-ready" ]; then
  log "creating the Wine prefix"
  start=$SECONDS
  ZUR_WIN_CACHE="$cache" WINEPREFIX="$cache/wineprefix" bash -c '. "$1"' _ "$here/wine-env.sh"
  [ -f "$cache/wineprefix/.zur-ready" ] || { log "wineboot failed"; exit 1; }
  log "Wine prefix done in $((SECONDS - start)) s"
fi

# Sources are only needed again when settings change.
rm -rf "${build:?}"
log "toolchain ready in $prefix"

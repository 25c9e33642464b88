#!/usr/bin/env bash
# Makes the Debian package zuravozodoz_<version>-1_<arch>.deb: the program
# in /usr/bin (built with Debian's hardening flags, scripts/build.sh's package
# profile), its desktop entry (offered for JPEG photos), its icon in the
# hicolor theme, its manual page ZURAvozodoz(1) and its AppStream metadata
# (checked with appstreamcli validate), depending on Debian 12's own Qt 6
# and libjpeg62-turbo packages and on xdg-utils (打开目录 and About's link
# open through xdg-open); then checks it in a fresh Debian 12 root, lintian
# included (scripts/package-linux-check.sh). Installed so, the
# program cannot write beside itself and keeps its settings per user
# ($XDG_CONFIG_HOME, or ~/.config, /ZURAvozodoz/Config.ini).
#
#   bash scripts/package-linux.sh [--no-check] [BUILD_DIR]   (default build-deb)
#
# The package is written to BUILD_DIR. As root, on Debian 12.
set -euo pipefail
cd "$(dirname "$0")/.."

check=1
if [ "${1:-}" = "--no-check" ]; then check=0; shift; fi
build=${1:-build-deb}
. scripts/lib.sh
log() { printf '[package-linux] %s\n' "$*"; }

bash scripts/deps.sh
zur_need appstreamcli:appstream
# The program, and the reference the check compares the installed program's
# photos with (CompressFile of this build, through the test driver).
bash scripts/build.sh --package "$build" ZURAvozodoz zur_compress_one >/dev/null

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$build/CMakeCache.txt"; }
version=$(cache_value CMAKE_PROJECT_VERSION)
homepage=$(cache_value CMAKE_PROJECT_HOMEPAGE_URL)
[ -n "$version" ] || { echo "no project VERSION in $build/CMakeCache.txt" >&2; exit 1; }
arch=$(dpkg --print-architecture)
deb=$PWD/$build/zuravozodoz_${version}-1_${arch}.deb

stage=$(mktemp -d)
zur_on_exit 'rm -rf "$stage"'
pkg=$stage/pkg
DESTDIR=$pkg cmake --install "$build" --strip >/dev/null

# Manual pages compressed, as Debian keeps them.
find "$pkg/usr/share/man" -type f -name '*.[0-9]' -exec gzip -9n {} +
metainfo=$(find "$pkg/usr/share/metainfo" -name '*.metainfo.xml')
appstreamcli validate --no-net "$metainfo" >"$stage/appstream.log" 2>&1 ||
  { cat "$stage/appstream.log" >&2; log "FAIL: appstreamcli validate ${metainfo#"$pkg"}"; exit 1; }
log "appstreamcli validate ${metainfo#"$pkg"}: $(tail -n 1 "$stage/appstream.log")"

# The date of the last commit, so that the package is the same when made again.
date=$(date -R -u -d "@$(git log -1 --format=%ct 2>/dev/null || echo 0)")
maintainer='Zorvik 软件工作室 <zorvik@users.noreply.example.com>'
doc=$pkg/usr/share/doc/zuravozodoz
mkdir -p "$doc"
gzip -9n >"$doc/changelog.Debian.gz" <<EOF
zuravozodoz (${version}-1) bookworm; urgency=medium

  * ZURAvozodoz $version for Debian 12.

 -- $maintainer  $date
EOF
# The package is not uploaded to Debian: there is no ITP bug for its first
# changelog entry to close.
mkdir -p "$pkg/usr/share/lintian/overrides"
cat >"$pkg/usr/share/lintian/overrides/zuravozodoz" <<EOF
# Made outside Debian, never uploaded there: no ITP bug to close.
zuravozodoz: initial-upload-closes-no-bugs
EOF
cat >"$doc/copyright" <<EOF
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: ZURAvozodoz
${homepage:+Source: $homepage
}
Files: *
Copyright: $(date -u -d "${date}" +%Y) Zorvik 软件工作室 (Zorvik Software Studio)
License: proprietary
 All rights reserved; see the program's About box (关于). Qt 6 and
 libjpeg-turbo come from Debian's own packages, each with its copyright file
 in /usr/share/doc.
EOF

# Depends: the packages that hold the libraries the program links, at the
# versions its symbols need (Qt's X11 platform plugin is in libqt6gui6).
# xdg-utils: xdg-open, through which Qt opens folders (打开目录) and
# addresses (About's link); without it those do nothing and say nothing.
# Recommends: Qt's Chinese texts (message-box buttons) and a Song face.
mkdir -p "$stage/debian"
printf 'Source: zuravozodoz\n\nPackage: zuravozodoz\nArchitecture: any\n' >"$stage/debian/control"
depends=$(cd "$stage" && dpkg-shlibdeps -O pkg/usr/bin/ZURAvozodoz 2>/dev/null | sed -n 's/^shlibs:Depends=//p')
for needed in libqt6widgets6 libqt6gui6 libqt6core6 libjpeg62-turbo; do
  case "$depends" in *"$needed "* | *"$needed,"* | *"$needed") ;; *) echo "the program does not link $needed: $depends" >&2; exit 1 ;; esac
done

mkdir -p "$pkg/DEBIAN"
cat >"$pkg/DEBIAN/control" <<EOF
Package: zuravozodoz
Version: ${version}-1
Architecture: $arch
Maintainer: $maintainer
Installed-Size: $(du -sk --exclude=DEBIAN "$pkg" | cut -f1)
Depends: $depends, xdg-utils
Recommends: qt6-translations-l10n, fonts-arphic-uming | fonts-wqy-microhei
Section: graphics
Priority: optional
${homepage:+Homepage: $homepage
}Description: Zorvik专业数码照片压缩工具 - digital photo compressor
 Browse your folders in a folder tree, see the JPEG photos of a folder in a
 list, compare one photo before and after recompression and after scaling
 (with the size of each in KB), then recompress the selected photos in one
 batch into an output folder. The user interface is in Simplified Chinese.
EOF
# Blank lines left by an empty optional field would end the paragraph.
sed -i '/^$/d' "$pkg/DEBIAN/control"

rm -f "$deb"
dpkg-deb --root-owner-group -Zxz --build "$pkg" "$deb" >/dev/null
log "$deb: $(du -k "$deb" | cut -f1) KB"
log "Depends: $depends, xdg-utils"
dpkg-deb -c "$deb" | awk '{print "  " $6}' | grep -v '/$'

if [ $check = 1 ]; then
  bash scripts/package-linux-check.sh "$deb" "$build/tests/robust/zur_compress_one"
fi

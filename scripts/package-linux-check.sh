#!/usr/bin/env bash
# Checks the Debian package the way a user meets it: installed with
# `apt-get install ./….deb` into a fresh Debian 12 root (debootstrap, minbase)
# that holds nothing else, started there by an ordinary user on a private X
# server with two photos on its command line (as "Open with" starts it), and
# batches run through the program's windows with xdotool ("开始压缩", "压缩完
# 成后自动关闭", "确定"): first of the photos the command line selected, then
# of every photo on the user's desktop (Ctrl+A); then lintian, installed in
# that root. Passes when the package installed its program, desktop entry,
# icon, manual page, AppStream metadata and xdg-utils, the program kept its
# settings in the user's ~/.config/ZURAvozodoz/Config.ini (its own folder
# /usr/bin cannot be written), every photo it wrote has the bytes that this
# build's CompressFile makes of it (REFERENCE is the zur_compress_one test
# driver), the first batch wrote the command line's photos alone, and
# lintian reports no error and no warning.
#
#   bash scripts/package-linux-check.sh DEB REFERENCE
#
# As root. The debootstrap result is kept as a tarball in
# $ZUR_DEB_CACHE (default ~/.cache/zuravozodoz-deb) and unpacked afresh each
# time; the packages come from the Debian archive that this machine's own apt
# sources name for bookworm (and bookworm-updates, bookworm-security where
# they name those).
# Leaves a screenshot beside the package (<deb>.png).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
. scripts/lib.sh

deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
reference=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
[ -f "$deb" ] || { echo "no package at $1" >&2; exit 1; }
[ -x "$reference" ] || { echo "no zur_compress_one at $2" >&2; exit 1; }
cache=${ZUR_DEB_CACHE:-$HOME/.cache/zuravozodoz-deb}
caption='Zorvik专业数码照片压缩工具'
log() { printf '[package-linux-check] %s\n' "$*"; }
[ "$(id -u)" -eq 0 ] || { echo "needs root (chroot, mount)" >&2; exit 1; }

zur_need debootstrap:debootstrap Xvfb:xvfb xdotool:xdotool import:imagemagick
read -r mirror _ < <(zur_apt_archive bookworm) || {
  echo "no apt source of this machine names a Debian archive for bookworm main (a \"deb URI bookworm main\" line in" \
    "/etc/apt/sources.list, or a .sources file in /etc/apt/sources.list.d/ with Types: deb, Suites: bookworm," \
    "Components: main): the fresh root needs one; add it and run this again" >&2
  exit 1
}

work=$(mktemp -d /var/tmp/zuravozodoz-deb-check.XXXXXX)
root=$work/root
program_pid=
mounts=()
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  stop_xvfb
  wait 2>/dev/null || true
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[$i]}" 2>/dev/null || true; done
  # Never follow a mount that is still there into the machine's own files.
  if ! grep -q " $work/" /proc/mounts; then rm -rf --one-file-system "$work"; else log "left $work: still mounted"; fi
}
zur_on_exit cleanup
bind() {
  mkdir -p "$root$2"
  mount "${@:3}" "$1" "$root$2"
  mounts+=("$root$2")
}

# ---------------------------------------------------------------- the root
start=$SECONDS
base=$cache/bookworm-minbase.tar
if [ ! -f "$base" ]; then
  log "debootstrap bookworm (minbase) from $mirror"
  mkdir -p "$cache"
  debootstrap --variant=minbase bookworm "$work/base" "$mirror" >"$work/debootstrap.log" 2>&1 ||
    { tail -n 20 "$work/debootstrap.log" >&2; exit 1; }
  tar -C "$work/base" -cf "$base.part" . && mv "$base.part" "$base"
  rm -rf --one-file-system "$work/base"
fi
mkdir "$root"
tar -C "$root" -xf "$base"
for suite in bookworm bookworm-updates bookworm-security; do
  read -r archive _ < <(zur_apt_archive $suite) && echo "deb $archive $suite main"
done >"$root/etc/apt/sources.list"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# No service of a package starts inside the root.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
bind proc /proc -t proc
bind /dev /dev --bind
bind /dev/pts /dev/pts --bind
log "fresh root in $((SECONDS - start)) s"

# ---------------------------------------------------------------- install
mark=$SECONDS
cp "$deb" "$root/tmp/"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive "$@"; }
if ! in_root apt-get update -q >"$work/apt.log" 2>&1 ||
  ! in_root apt-get install -y -q "./tmp/$(basename "$deb")" >>"$work/apt.log" 2>&1; then
  tail -n 30 "$work/apt.log" >&2
  log "FAIL: apt-get install ./$(basename "$deb")"
  exit 1
fi
log "apt-get install ./$(basename "$deb"): $(grep -c '^Setting up' "$work/apt.log") packages set up in $((SECONDS - mark)) s"
rm -rf "$root/var/cache/apt/archives/"*.deb

failed=0
for file in /usr/bin/ZURAvozodoz /usr/share/applications/zuravozodoz.desktop \
  /usr/share/icons/hicolor/scalable/apps/zuravozodoz.svg /usr/share/icons/hicolor/48x48/apps/zuravozodoz.png \
  /usr/share/man/man1/ZURAvozodoz.1.gz /usr/share/metainfo/com.example.zorvik.ZURAvozodoz.metainfo.xml \
  /usr/share/doc/zuravozodoz/changelog.Debian.gz /usr/share/doc/zuravozodoz/copyright; do
  if in_root dpkg -S "$file" >/dev/null 2>&1 && [ -f "$root$file" ]; then :; else
    log "FAIL: the package did not install $file"
    failed=1
  fi
done
in_root dpkg-query -W -f='${Status}' xdg-utils 2>/dev/null | grep -q 'install ok installed' ||
  { log "FAIL: installing the package did not bring xdg-utils (打开目录 and About's link)"; failed=1; }
entry=$root/usr/share/applications/zuravozodoz.desktop
for line in '^Name=' '^Name\[zh_CN\]=.*[^ -~]' '^Categories=.*Graphics;' '^Exec=ZURAvozodoz %F$' '^MimeType=image/jpeg;$' \
  '^Icon=zuravozodoz$'; do
  grep -q "$line" "$entry" || { log "FAIL: the desktop entry has no line $line"; failed=1; }
done

# ---------------------------------------------------------------- the user
in_root useradd -m -s /bin/sh photo
uid=$(in_root id -u photo)
gid=$(in_root id -g photo)
home=$root/home/photo
desktop=$home/Desktop
mkdir -p "$desktop"
photos=(photo_640x480.jpg progressive_320x240.jpg gray_320x240.jpg oriented6.jpg icc_rgb.jpg)
names=(photo.jpg progressive.JPG gray.jpeg 旋转.jpg 色彩.jpg)
for i in "${!photos[@]}"; do cp "$repo/tests/data/${photos[$i]}" "$desktop/${names[$i]}"; done
chown -R "$uid:$gid" "$home"
# Opened as a file manager's "Open with" opens it (Exec=ZURAvozodoz %F):
# with two of the photos, which the first batch writes alone.
opened=(photo.jpg 旋转.jpg)

start_xvfb 130 "$work/xvfb.log" || exit 1
bind /tmp/.X11-unix /tmp/.X11-unix --bind

# The installed program, as the user, with nothing of this machine's
# environment (no QT_*, no XDG_*): only what a desktop session would give.
chroot --userspec="$uid:$gid" "$root" /usr/bin/env -i HOME=/home/photo USER=photo LOGNAME=photo \
  PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 DISPLAY=":$display" \
  ZURAvozodoz "${opened[@]/#//home/photo/Desktop/}" >"$work/program.log" 2>&1 &
program_pid=$!

window=
for _ in $(seq 120); do
  window=$(xdotool search --onlyvisible --name '^Zorvik' 2>/dev/null | head -n 1 || true)
  [ -n "$window" ] && break
  kill -0 $program_pid 2>/dev/null || break
  sleep 0.5
done
if [ -z "$window" ]; then
  import -window root "$deb.png" 2>/dev/null || true
  log "FAIL: no main window within 60 s (screenshot $deb.png); windows shown:"
  for w in $(xdotool search --onlyvisible --name . 2>/dev/null); do echo "  \"$(xdotool getwindowname "$w")\"" >&2; done
  log "the program said:"
  cat "$work/program.log" >&2
  exit 1
fi
sleep 1
log "main window shown, opened with ${opened[*]}: $(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')"

ini=$home/.config/ZURAvozodoz/Config.ini
if [ -f "$ini" ] && [ ! -e "$root/usr/bin/Config.ini" ]; then
  log "settings per user: /home/photo/.config/ZURAvozodoz/Config.ini"
else
  log "FAIL: no per-user settings file (/home/photo/.config/ZURAvozodoz/Config.ini)"
  failed=1
fi
out=$(sed -n 's/^OutPath=//p' "$ini" 2>/dev/null | tr -d '\r' | head -n 1)
[ -n "$out" ] || out=/nonexistent/

# batch: the toolbar's first button, "开始压缩", then in its dialog
# "压缩完成后自动关闭" and "确定"; waits for the dialog to close itself.
# Status 1: no dialog (nothing selected), 2: it did not close within 60 s.
batch() {
  local dialog= _
  xdotool mousemove --window "$window" 30 43 click 1
  for _ in $(seq 40); do
    dialog=$(xdotool search --onlyvisible --name '^压缩图片$' 2>/dev/null | head -n 1 || true)
    [ -n "$dialog" ] && break
    sleep 0.25
  done
  [ -n "$dialog" ] || return 1
  sleep 0.5
  xdotool mousemove --window "$dialog" 20 88 click 1   # 压缩完成后自动关闭
  sleep 0.2
  xdotool mousemove --window "$dialog" 333 88 click 1  # 确定
  for _ in $(seq 120); do
    xdotool search --onlyvisible --name '^压缩图片$' >/dev/null 2>&1 || return 0
    sleep 0.5
  done
  return 2
}
# written NAME...: each photo of the output folder is this build's bytes of
# the photo of that name; counts them into `identical`.
written() {
  local name written expected
  identical=0
  for name in "$@"; do
    written=$root$out$name
    expected=$work/expected-$name
    [ -f "$expected" ] || "$reference" "$desktop/$name" "$expected" 75 100 >/dev/null
    if [ ! -f "$written" ]; then
      log "FAIL: $out$name was not written"
      failed=1
    elif cmp -s "$written" "$expected"; then
      identical=$((identical + 1))
    else
      log "FAIL: $out$name: $(stat -c %s "$written") bytes, this build makes $(stat -c %s "$expected")"
      failed=1
    fi
  done
}

# The photos of the command line, selected at the start: the batch writes
# them and no other.
code=0
batch || code=$?
if [ $code = 0 ]; then
  written "${opened[@]}"
  others=$(cd "$root$out" && ls -A | grep -v -x -F "$(printf '%s\n' "${opened[@]}")" | grep -i -E '\.jpe?g$' || true)
  if [ -z "$others" ]; then
    log "batch of the command line's photos: $identical of ${#opened[@]} the same bytes as this build's, nothing else written"
  else
    log "FAIL: the batch of the command line's photos also wrote $(echo $others)"
    failed=1
  fi
elif [ $code = 1 ]; then
  import -window root "$deb.png" 2>/dev/null || true
  log "FAIL: \"开始压缩\" after the start with ${opened[*]} opened no batch dialog: the command line selected nothing (screenshot $deb.png)"
  failed=1
else
  import -window root "$deb.png" 2>/dev/null || true
  log "FAIL: the batch of the command line's photos did not close itself within 60 s (screenshot $deb.png)"
  failed=1
fi

# Every photo of the desktop: a click below the list's rows (right of the
# 206-pixel panel, below the bars) gives it the focus, Ctrl+A selects them all.
xdotool mousemove --window "$window" 600 200 click 1
sleep 0.3
xdotool key ctrl+a
sleep 0.3
code=0
batch || code=$?
import -window root "$deb.png" 2>/dev/null || true
if [ $code = 1 ]; then
  log "FAIL: \"开始压缩\" opened no batch dialog (screenshot $deb.png)"
  exit 1
elif [ $code = 2 ]; then
  log "FAIL: the batch dialog did not close itself within 60 s (screenshot $deb.png)"
  failed=1
fi
written "${names[@]}"
log "batch into $out: $identical of ${#names[@]} photos the same bytes as this build's"
grep -q '^CompressPre=75' "$ini" 2>/dev/null || { log "FAIL: the batch left no CompressPre=75 in Config.ini"; failed=1; }

kill -0 $program_pid 2>/dev/null || { log "FAIL: the program ended by itself"; cat "$work/program.log" >&2; failed=1; }
kill $program_pid 2>/dev/null || true
wait $program_pid 2>/dev/null || true
program_pid=

# ---------------------------------------------------------------- lintian
mark=$SECONDS
if in_root apt-get install -y -q --no-install-recommends lintian >"$work/lintian-apt.log" 2>&1; then
  if in_root lintian --fail-on error,warning "/tmp/$(basename "$deb")" >"$work/lintian.log" 2>&1; then
    log "lintian: no error, no warning ($(grep -c '' "$work/lintian.log") lines of notes) in $((SECONDS - mark)) s"
  else
    log "FAIL: lintian:"
    sed 's/^/  /' "$work/lintian.log" >&2
    failed=1
  fi
else
  tail -n 20 "$work/lintian-apt.log" >&2
  log "FAIL: apt-get install lintian"
  failed=1
fi

[ $failed = 0 ] && log "PASS: installed in a fresh Debian 12 root, opened with photos, per-user settings, a batch of ${#names[@]} photos, lintian clean in $((SECONDS - start)) s"
exit $failed

#!/usr/bin/env bash
# Checks the Debian package the way a user meets it: installed with
# `apt-get install ./….deb` into a fresh Debian 12 root (debootstrap, minbase)
# that holds nothing else, started there by an ordinary user on a private X
# server, and a batch run through the program's windows with xdotool: the
# photos on the user's desktop all selected (Ctrl+A), "开始压缩", "压缩完成后
# 自动关闭", "确定". Passes when the package installed its program, desktop
# entry and icon, the program kept its settings in the user's
# ~/.config/ZURAvozodoz/Config.ini (its own folder /usr/bin cannot be
# written), and every photo it wrote has the bytes that this build's
# CompressFile makes of it (REFERENCE is the zur_compress_one test driver).
#
#   bash scripts/package-linux-check.sh DEB REFERENCE
#
# As root. The debootstrap result is kept as a tarball in
# $ZUR_DEB_CACHE (default ~/.cache/zuravozodoz-deb) and unpacked afresh each
# time; the packages come from $DEBIAN_MIRROR (default deb.debian.org).
# Leaves a screenshot beside the package (<deb>.png).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

deb=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
reference=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
[ -f "$deb" ] || { echo "no package at $1" >&2; exit 1; }
[ -x "$reference" ] || { echo "no zur_compress_one at $2" >&2; exit 1; }
cache=${ZUR_DEB_CACHE:-$HOME/.cache/zuravozodoz-deb}
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
caption='Zorvik专业数码照片压缩工具'
log() { printf '[package-linux-check] %s\n' "$*"; }
[ "$(id -u)" -eq 0 ] || { echo "needs root (chroot, mount)" >&2; exit 1; }

missing=()
for tool in debootstrap:debootstrap Xvfb:xvfb xdotool:xdotool import:imagemagick; do
  command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

work=$(mktemp -d /var/tmp/zuravozodoz-deb-check.XXXXXX)
root=$work/root
xvfb_pid=
program_pid=
mounts=()
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  local i
  for ((i = ${#mounts[@]} - 1; i >= 0; i--)); do umount -l "${mounts[$i]}" 2>/dev/null || true; done
  # Never follow a mount that is still there into the machine's own files.
  if ! grep -q " $work/" /proc/mounts; then rm -rf --one-file-system "$work"; else log "left $work: still mounted"; fi
}
trap cleanup EXIT INT TERM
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
security=${mirror%/debian}/debian-security
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
EOF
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
  /usr/share/icons/hicolor/scalable/apps/zuravozodoz.svg /usr/share/icons/hicolor/48x48/apps/zuravozodoz.png; do
  if in_root dpkg -S "$file" >/dev/null 2>&1 && [ -f "$root$file" ]; then :; else
    log "FAIL: the package did not install $file"
    failed=1
  fi
done
entry=$root/usr/share/applications/zuravozodoz.desktop
for line in '^Name=' '^Name\[zh_CN\]=.*[^ -~]' '^Categories=.*Graphics;' '^Exec=ZURAvozodoz$' '^Icon=zuravozodoz$'; do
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

source "$repo/scripts/xvfb.sh"
start_xvfb 130 "$work/xvfb.log" || exit 1
bind /tmp/.X11-unix /tmp/.X11-unix --bind

# The installed program, as the user, with nothing of this machine's
# environment (no QT_*, no XDG_*): only what a desktop session would give.
chroot --userspec="$uid:$gid" "$root" /usr/bin/env -i HOME=/home/photo USER=photo LOGNAME=photo \
  PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8 DISPLAY=":$display" ZURAvozodoz >"$work/program.log" 2>&1 &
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
log "main window shown: $(xdotool getwindowgeometry "$window" | sed -n 's/^ *Geometry: //p')"

ini=$home/.config/ZURAvozodoz/Config.ini
if [ -f "$ini" ] && [ ! -e "$root/usr/bin/Config.ini" ]; then
  log "settings per user: /home/photo/.config/ZURAvozodoz/Config.ini"
else
  log "FAIL: no per-user settings file (/home/photo/.config/ZURAvozodoz/Config.ini)"
  failed=1
fi
out=$(sed -n 's/^OutPath=//p' "$ini" 2>/dev/null | tr -d '\r' | head -n 1)
[ -n "$out" ] || out=/nonexistent/

# The photo list (right of the 206-pixel panel, below the bars): a click
# below its rows gives it the focus, Ctrl+A selects them all; then the
# toolbar's first button, "开始压缩".
xdotool mousemove --window "$window" 600 200 click 1
sleep 0.3
xdotool key ctrl+a
sleep 0.3
xdotool mousemove --window "$window" 30 43 click 1
dialog=
for _ in $(seq 40); do
  dialog=$(xdotool search --onlyvisible --name '^压缩图片$' 2>/dev/null | head -n 1 || true)
  [ -n "$dialog" ] && break
  sleep 0.25
done
if [ -z "$dialog" ]; then
  import -window root "$deb.png" 2>/dev/null || true
  log "FAIL: \"开始压缩\" opened no batch dialog (screenshot $deb.png)"
  exit 1
fi
sleep 0.5
xdotool mousemove --window "$dialog" 20 88 click 1   # 压缩完成后自动关闭
sleep 0.2
xdotool mousemove --window "$dialog" 333 88 click 1  # 确定
for _ in $(seq 120); do
  xdotool search --onlyvisible --name '^压缩图片$' >/dev/null 2>&1 || break
  sleep 0.5
done
import -window root "$deb.png" 2>/dev/null || true
if xdotool search --onlyvisible --name '^压缩图片$' >/dev/null 2>&1; then
  log "FAIL: the batch dialog did not close itself within 60 s (screenshot $deb.png)"
  failed=1
fi

identical=0
for name in "${names[@]}"; do
  written=$root$out$name
  expected=$work/expected-$name
  "$reference" "$desktop/$name" "$expected" 75 100 >/dev/null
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
log "batch into $out: $identical of ${#names[@]} photos the same bytes as this build's"
grep -q '^CompressPre=75' "$ini" 2>/dev/null || { log "FAIL: the batch left no CompressPre=75 in Config.ini"; failed=1; }

kill -0 $program_pid 2>/dev/null || { log "FAIL: the program ended by itself"; cat "$work/program.log" >&2; failed=1; }
[ $failed = 0 ] && log "PASS: installed in a fresh Debian 12 root, per-user settings, a batch of ${#names[@]} photos in $((SECONDS - start)) s"
exit $failed

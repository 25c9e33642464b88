#!/usr/bin/env bash
# Runs the Windows test slow_drive_test.exe under Wine with a drive letter
# mapped onto a file system whose every folder listing waits five seconds:
# SlowDriveFs_linux.c, built here with the machine's C compiler and mounted
# through /dev/fuse (as root), in a Wine prefix of its own ($WINEPREFIX).
# Exits 77 (skipped) where FUSE or a C compiler is missing.
#
#   slow_drive_test.sh TEST_EXE SLOWFS_SOURCE
set -uo pipefail
test_exe=$1
source_c=$2
here="$(cd "$(dirname "$0")/../.." && pwd)"
[ -c /dev/fuse ] && command -v cc > /dev/null && [ "$(id -u)" = 0 ] || {
  echo "slow_drive_test: needs /dev/fuse, cc and root; skipped"
  exit 77
}
work=$(mktemp -d)
daemon=""
cleanup() {
  [ -n "${WINEPREFIX:-}" ] && rm -f "$WINEPREFIX/dosdevices/y:" &&
    timeout 60 wineserver -k > /dev/null 2>&1
  umount -l "$work/mnt" 2> /dev/null
  [ -n "$daemon" ] && kill "$daemon" 2> /dev/null && wait "$daemon" 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cc -O1 -Wall -pthread -o "$work/slowfs" "$source_c" || exit 1
mkdir "$work/mnt"
"$work/slowfs" "$work/mnt" "$work/state" < /dev/null &
daemon=$!
for _ in $(seq 100); do [ -f "$work/state" ] && break; sleep 0.1; done
[ -f "$work/state" ] || { echo "slow_drive_test: the file system did not mount"; exit 1; }

# The prefix first (wine-env.sh makes it), then the drive letter in it.
. "$here/scripts/wine-env.sh"
ln -sfn "$work/mnt" "$WINEPREFIX/dosdevices/y:"
ZUR_SLOW_DRIVE='Y:\' ZUR_SLOW_STATE="Z:$(printf '%s' "$work/state" | tr / '\\')" \
  bash "$here/scripts/wine-env.sh" "$test_exe"

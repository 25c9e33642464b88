#!/usr/bin/env bash
# Runs a program on an Xvfb display of its own (1280 x 1024, scripts/lib.sh)
# under the openbox window manager, which frames and places the windows as a
# Linux desktop does; the program's exit status is the script's.
#   scripts/openbox-run.sh PROGRAM [ARGS...]
# The program waits for the window manager itself (_NET_SUPPORTING_WM_CHECK
# on the root window) before it shows anything.
set -uo pipefail
. "$(dirname "$0")/lib.sh"
work=$(mktemp -d)
wm_pid=
zur_on_exit '[ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null; stop_xvfb; wait 2>/dev/null; rm -rf "$work"'
start_xvfb 150 "$work/xvfb.log" || exit 1
# A home of its own: no user's openbox configuration takes part.
HOME="$work" XDG_CONFIG_HOME="$work/config" openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
"$@"
rc=$?
[ $rc -eq 0 ] || sed 's/^/openbox: /' "$work/openbox.log" >&2
exit $rc

#!/usr/bin/env bash
# Runs COMMAND on an X server of its own (an Xvfb on the first free display
# from :150, scripts/lib.sh), which ends with it: the tests that need real
# windows (CTest), in place of xvfb-run.
#   scripts/with-xvfb.sh COMMAND [ARG...]
set -uo pipefail
. "$(dirname "$0")/lib.sh"
log=$(mktemp "${TMPDIR:-/tmp}/zur-xvfb.XXXXXX")
zur_on_exit 'stop_xvfb; rm -f "$log"'
start_xvfb 150 "$log" || exit 1
"$@"

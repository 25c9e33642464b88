# Sourced: Wine's background processes for one prefix, started and ended
# apart from any program that is tested.
#
# A Windows program that finds no Wine server for its prefix starts one, and
# the server, services.exe and explorer.exe then inherit the program's
# standard streams and keep them open after it has ended (a test's pipe, a
# CI log), and they keep the X display they started on. So each run of
# programs (a CI step, a test) starts them first, for its own prefix
# ($WINEPREFIX) on the display it will use ($DISPLAY, or none when unset):
#
#   wine_server_start [SECONDS]  ends a server running there, then starts it
#                      with its background processes, every stream on
#                      /dev/null and no other descriptor inherited; it stays
#                      SECONDS after its last program (default: until
#                      wine_server_stop)
#   wine_server_stop   ends the prefix's server and its processes and waits
#                      for them (bounded)
#   wine_desktop_hold EXE  starts zur_desktop_holder.exe (tests/robust) apart:
#                      Wine's desktop process (explorer.exe) then runs, apart
#                      too, until wine_server_stop, instead of being started
#                      by the first test that needs it
#   wine_display_id    what a server records about the display it runs on:
#                      the display's name and its X server's process (a
#                      display of the same name on a new X server is another)

wine_display_id() {
  local d=${DISPLAY:-} n
  n=${d#*:}
  n=${n%%.*}
  printf 'display=%s x=%s' "$d" "$([ -n "$d" ] && cat "/tmp/.X$n-lock" 2>/dev/null | tr -d ' \n')"
}

wine_server_stop() {
  wineserver -k </dev/null >/dev/null 2>&1 || true
  timeout 60 wineserver -w </dev/null >/dev/null 2>&1 || true
  rm -f "$WINEPREFIX.display"
}

# Starts the prefix's server apart unless one runs: 0 when it started one
# (for SECONDS after its last program; none: until wine_server_stop), 1
# when one was running already.
wine_server_try_start() {
  (
    exec </dev/null >/dev/null 2>&1
    _wine_close_descriptors
    wineserver "-p${1:-}"
  )
}

# The first program of a fresh server starts services.exe and the rest:
# one that does nothing else, apart.
wine_server_boot() {
  (
    exec </dev/null >/dev/null 2>&1
    _wine_close_descriptors
    timeout 120 "${ZUR_WINE:-wine}" cmd /c exit
  ) || return 1
  wine_display_id > "$WINEPREFIX.display"
}

wine_desktop_hold() {
  local ready
  ready=$(mktemp -u "${TMPDIR:-/tmp}/zur-desktop.XXXXXX")
  (
    exec </dev/null >/dev/null 2>&1
    _wine_close_descriptors
    exec "${ZUR_WINE:-wine}" "$1" "Z:$(printf '%s' "$ready" | tr / '\\')"
  ) &
  for _ in $(seq 600); do
    [ -e "$ready" ] && { rm -f "$ready"; return 0; }
    sleep 0.1
  done
  echo "wine-server.sh: $1 did not hold the desktop within 60 s" >&2
  return 1
}

wine_server_start() {
  wine_server_stop
  wine_server_try_start "${1:-}" && wine_server_boot
}

_wine_close_descriptors() {
  local fd
  for fd in /proc/$BASHPID/fd/*; do
    fd=${fd##*/}
    [ "$fd" -gt 2 ] 2>/dev/null && eval "exec $fd>&-"
  done
  return 0
}

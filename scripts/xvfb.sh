# Sourced: start_xvfb FIRST LOG starts an Xvfb on the first free display
# number from FIRST and sets display, DISPLAY and xvfb_pid. A number whose
# lock file is absent may still be taken (an X server of another root whose
# socket is abstract): the server then exits without writing its lock file
# and the next number is tried. Fails after 20 numbers.
start_xvfb() {
  local first=$1 log=$2 n
  display=$first
  for _ in $(seq 20); do
    while [ -e /tmp/.X$display-lock ] || [ -e /tmp/.X11-unix/X$display ]; do display=$((display + 1)); done
    Xvfb :$display -screen 0 1280x1024x24 -nolisten tcp >"$log" 2>&1 &
    xvfb_pid=$!
    export DISPLAY=:$display
    for n in $(seq 100); do
      kill -0 "$xvfb_pid" 2>/dev/null || break
      # Ours once its lock file names it: a server of another root may
      # answer on the same number meanwhile.
      [ "$(tr -d ' \n' 2>/dev/null < /tmp/.X$display-lock)" = "$xvfb_pid" ] &&
        xdotool getdisplaygeometry >/dev/null 2>&1 && return 0
      sleep 0.1
    done
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=
    display=$((display + 1))
  done
  echo "no X display could be started (Xvfb's log: $log)" >&2
  return 1
}

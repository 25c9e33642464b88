# Sourced by every script of scripts/ and by .ci/run: what they share, once.
#
#   JOBS                    parallel jobs of every build and test run
#                           (exported; default: every core)
#   zur_install PACKAGE...  installs the Debian packages that are missing (as
#                           root, or through sudo), waiting for the package
#                           manager's lock when another installation holds it
#   zur_need TOOL:PACKAGE...  installs the packages whose commands are missing
#   zur_on_exit COMMAND     runs COMMAND when the script ends, by exit, INT or
#                           TERM; the last registered runs first
#   start_xvfb FIRST LOG [SCREEN]  an Xvfb on the first free display number
#                           from FIRST (screen 1280x1024x24 unless given);
#                           sets display, DISPLAY and xvfb_pid
#   stop_xvfb               ends that Xvfb and waits for it
#   within SECONDS WHAT COMMAND...  runs COMMAND under a hard time limit
#   step TITLE, pass LINE, fail LINE, summarize NAME  one summary line per step
#   zur_apt_archive SUITE   the archive of this machine's apt sources for
#                           SUITE main: "URI [SIGNED-BY]"; none: status 1
export JOBS=${JOBS:-$(nproc)}

zur_install() {
  local missing=() p sudo=()
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "[deps] installing ${missing[*]}"
  [ "$(id -u)" -eq 0 ] || sudo=(sudo)
  "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 update -qq &&
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get -o DPkg::Lock::Timeout=600 \
      install -y -qq --no-install-recommends "${missing[@]}"
}

zur_need() {
  local packages=() t
  for t in "$@"; do command -v "${t%%:*}" >/dev/null || packages+=("${t#*:}"); done
  [ ${#packages[@]} -eq 0 ] || zur_install "${packages[@]}"
}

# The clean-up commands, run in reverse order by one EXIT trap; INT and TERM
# end the script through it.
_zur_exit_commands=()
_zur_on_exit_run() {
  local i
  for ((i = ${#_zur_exit_commands[@]} - 1; i >= 0; i--)); do eval "${_zur_exit_commands[$i]}" || true; done
  _zur_exit_commands=()
}
zur_on_exit() {
  if [ ${#_zur_exit_commands[@]} -eq 0 ]; then
    trap _zur_on_exit_run EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
  fi
  _zur_exit_commands+=("$1")
}

# A number whose lock file is absent may still be taken (an X server of
# another root whose socket is abstract): the server then exits without
# writing its lock file and the next number is tried. Fails after 20 numbers.
start_xvfb() {
  local first=$1 log=$2 screen=${3:-1280x1024x24} n
  display=$first
  for _ in $(seq 20); do
    while [ -e /tmp/.X$display-lock ] || [ -e /tmp/.X11-unix/X$display ]; do display=$((display + 1)); done
    Xvfb :$display -screen 0 "$screen" -nolisten tcp >"$log" 2>&1 &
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
stop_xvfb() {
  [ -n "${xvfb_pid:-}" ] || return 0
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
  xvfb_pid=
}

# Past SECONDS, COMMAND and everything it started in its process group are
# ended (TERM, then KILL 30 s later), "== timed out after SECONDS s waiting
# for WHAT" is said on stderr and the status is 124.
within() {
  local seconds=$1 what=$2 code
  shift 2
  timeout -k 30 "$seconds" "$@"
  code=$?
  if [ $code -eq 124 ] || [ $code -eq 137 ]; then
    echo "== timed out after $seconds s waiting for $what" >&2
    return 124
  fi
  return $code
}

# One PASS or FAIL summary line per step, each ending with the seconds since
# its step (or the last summary line) began; `failed` is 1 once any step
# failed; summarize prints them and exits 1 when a step failed.
summary=()
failed=0
started=$SECONDS
mark=$SECONDS
pass() { summary+=("PASS  $1 [$((SECONDS - mark)) s]"); echo "== PASS $1"; mark=$SECONDS; }
fail() { summary+=("FAIL  $1 [$((SECONDS - mark)) s]"); echo "== FAIL $1"; failed=1; mark=$SECONDS; }
step() { echo; echo "== $1"; mark=$SECONDS; }
summarize() {
  echo
  echo "== $1 summary ($((SECONDS - started)) s)"
  printf '%s\n' "${summary[@]}"
  echo "$1: $(printf '%s\n' "${summary[@]}" | grep -c '^PASS') passed, $(printf '%s\n' "${summary[@]}" | grep -c '^FAIL') failed"
  exit $failed
}

# From deb822 .sources files (an entry with Types: deb, the suite among its
# Suites and main among its Components) or the one-line sources.list format.
zur_apt_archive() {
  local suite=$1 f uri
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    uri=$(awk -v suite="$suite" '
      function has(line, word,   n, a, i) { n = split(line, a, /[ \t]+/); for (i = 2; i <= n; i++) if (a[i] == word) return 1; return 0 }
      BEGIN { RS = ""; FS = "\n" }
      {
        u = ""; s = 0; c = 0; t = 0; k = ""
        for (i = 1; i <= NF; i++) {
          if ($i ~ /^URIs:/)       { u = $i; sub(/^URIs:[ \t]*/, "", u); split(u, a, /[ \t]+/); u = a[1] }
          if ($i ~ /^Suites:/)     s = has($i, suite)
          if ($i ~ /^Components:/) c = has($i, "main")
          if ($i ~ /^Types:/)      t = has($i, "deb")
          if ($i ~ /^Signed-By:/)  { k = $i; sub(/^Signed-By:[ \t]*/, "", k) }
        }
        if (u != "" && s && c && t) { print u " " k; exit }
      }' "$f")
    [ -n "$uri" ] && { echo "$uri"; return 0; }
  done
  if [ -f /etc/apt/sources.list ]; then
    uri=$(awk -v suite="$suite" '$1 == "deb" {
        i = 2; if ($i ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
        if ($(i + 1) != suite) next
        for (j = i + 2; j <= NF; j++) if ($j == "main") { print $i; exit }
      }' /etc/apt/sources.list)
    [ -n "$uri" ] && { echo "$uri"; return 0; }
  fi
  return 1
}

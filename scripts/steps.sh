# Sourced by the step-by-step scripts (hardening.sh, windows.sh): one PASS or
# FAIL summary line per step, each ending with the seconds since its step
# (or mark) began; `failed` is 1 once any step failed.
#   step TITLE          starts a step
#   pass LINE, fail LINE  its summary line
#   within SECONDS WHAT COMMAND...  runs COMMAND under a hard time limit:
#                       past it COMMAND and everything it started in its
#                       process group are ended (TERM, then KILL 30 s later),
#                       "timed out after SECONDS s waiting for WHAT" is said
#                       and the status is 124
#   summarize NAME      prints the summary and exits 1 when a step failed
summary=()
failed=0
started=$SECONDS
mark=$SECONDS
pass() { summary+=("PASS  $1 [$((SECONDS - mark)) s]"); echo "== PASS $1"; mark=$SECONDS; }
fail() { summary+=("FAIL  $1 [$((SECONDS - mark)) s]"); echo "== FAIL $1"; failed=1; mark=$SECONDS; }
step() { echo; echo "== $1"; mark=$SECONDS; }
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
summarize() {
  echo
  echo "== $1 summary ($((SECONDS - started)) s)"
  printf '%s\n' "${summary[@]}"
  echo "$1: $(printf '%s\n' "${summary[@]}" | grep -c '^PASS') passed, $(printf '%s\n' "${summary[@]}" | grep -c '^FAIL') failed"
  exit $failed
}

# Sourced by the step-by-step scripts (hardening.sh, windows.sh): one PASS or
# FAIL summary line per step, each ending with the seconds since its step
# (or mark) began; `failed` is 1 once any step failed.
summary=()
failed=0
started=$SECONDS
mark=$SECONDS
pass() { summary+=("PASS  $1 [$((SECONDS - mark)) s]"); echo "== PASS $1"; mark=$SECONDS; }
fail() { summary+=("FAIL  $1 [$((SECONDS - mark)) s]"); echo "== FAIL $1"; failed=1; mark=$SECONDS; }
step() { echo; echo "== $1"; mark=$SECONDS; }

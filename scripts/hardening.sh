#!/usr/bin/env bash
# The robustness part of CI, after scripts/test.sh (which installs the
# packages through scripts/deps.sh):
#   1. hostile files: each shape decoded, decoded as the thumbnail and
#      recompressed, or refused, within the bound of its size (1 s + 0.5 s
#      and 512 MB + 100 MB per MB; a refusal within 0.1 s), with its time and
#      peak memory beside the bound; real photos up to 108 MP decode as djpeg
#      decodes them, and real 24 MP and 200 MP photos keep to their bounds;
#   2. fault injection on the write paths (strace);
#   3. SIGKILL at random moments during in-place batches;
#   4. the whole test suite in an ASan+UBSan build;
#   5. the core and batch tests in a ThreadSanitizer build;
#   6. each libFuzzer target for a bounded time.
# Prints one summary line per step; exits 1 when any step failed.
#
#   bash scripts/hardening.sh [--quick]
# --quick shortens the fuzz and kill runs for a local check. The knobs
# FUZZ_SECONDS, KILL_RUNS and JOBS may also be set in the environment. The
# builds are scripts/build.sh's profiles robust, asan, tsan and fuzz.
# Fuzzer findings are kept in build-fuzz/findings/; copy them to
# fuzz/regressions/jpeg or fuzz/regressions/ini so the tests replay them.
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

quick=0
[ "${1:-}" = "--quick" ] && quick=1
source scripts/lib.sh
jobs=$JOBS
fuzz_seconds=${FUZZ_SECONDS:-$([ $quick = 1 ] && echo 12 || echo 80)}
kill_runs=${KILL_RUNS:-$([ $quick = 1 ] && echo 30 || echo 220)}
kill_min_runs=$([ $quick = 1 ] && echo 20 || echo 200)

export QT_QPA_PLATFORM=offscreen
tmp=$(mktemp -d)
# Some tests run a case again as an unprivileged user (setpriv), whose
# sanitizer runtime reads the suppression files too: they live where any
# user can read them, whatever the checkout's permissions (a clone in
# /root is 0700).
supp=$(mktemp -d /tmp/zur-suppressions.XXXXXX)
chmod 755 "$supp"
cp fuzz/lsan.supp fuzz/tsan.supp "$supp/"
chmod 644 "$supp"/*
# The fuzz checks' work folders, on a memory file system where there is
# one; removed here, since libFuzzer may end a fuzzer without its clean-up.
fuzz_work=$(mktemp -d /dev/shm/zur-fuzz-work.XXXXXX 2>/dev/null || mktemp -d)
export ZUR_FUZZ_WORK=$fuzz_work
zur_on_exit 'rm -rf "$tmp" "$supp" "$fuzz_work"'
export TMPDIR=$tmp

# build PROFILE [TARGET...]: scripts/build.sh's profile in its own folder,
# quiet, the log's end shown on failure.
build() {
  bash scripts/build.sh "--$1" "build-$1" "${@:2}" > "$tmp/build.log" 2>&1 || {
    tail -n 60 "$tmp/build.log"
    return 1
  }
}

# ---------------------------------------------------------------------------
step "robustness drivers (build-robust)"
robust_targets=(zur_compress_one zur_ini_write zur_decode_one zur_make_hostile zur_batch_inplace zur_kill_test)
# The drivers need no Qt.
if build robust "${robust_targets[@]}"; then
  bin=build-robust/tests/robust

  step "hostile files"
  # Each hostile shape decoded and recompressed within its bound (a refusal
  # within 0.1 s), and real photos up to 108 MP decoded as djpeg does.
  if bash tests/robust/hostile_files.sh "$bin" tests/data > "$tmp/hostile.log" 2>&1; then
    grep -v '^hostile files:' "$tmp/hostile.log"
    pass "$(tail -n 1 "$tmp/hostile.log")"
  else
    cat "$tmp/hostile.log"
    fail "$(tail -n 1 "$tmp/hostile.log")"
  fi

  step "fault injection"
  if bash tests/robust/fault_injection.sh "$bin" tests/data > "$tmp/fault.log" 2>&1; then
    pass "$(tail -n 1 "$tmp/fault.log")"
  else
    cat "$tmp/fault.log"
    fail "$(tail -n 1 "$tmp/fault.log")"
  fi

  for mode in "" --thread; do
    step "kill test ${mode:-(CompressFile)}"
    if "$bin/zur_kill_test" --driver "$bin/zur_batch_inplace" $mode --runs "$kill_runs" \
      --min-runs "$kill_min_runs" --seconds 150 > "$tmp/kill.log" 2>&1; then
      pass "$(tail -n 1 "$tmp/kill.log")"
    else
      cat "$tmp/kill.log"
      fail "kill test ${mode}: $(grep '^kill test' "$tmp/kill.log" | tail -n 1)"
    fi
  done
else
  fail "robustness drivers do not build"
fi

# ---------------------------------------------------------------------------
step "ASan+UBSan build and the whole test suite (build-asan)"
san_env=(
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1"
  "LSAN_OPTIONS=suppressions=$supp/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
)
if build asan; then
  (cd build-asan && env "${san_env[@]}" ctest -j"$jobs" --output-on-failure --timeout 900) > "$tmp/asan.log" 2>&1
  code=$?
  line=$(grep -E 'tests passed|tests failed' "$tmp/asan.log" | tail -n 1)
  # Death tests print their child's expected end behind "[  DEATH   ]".
  reports=$(grep -v -F '[  DEATH   ]' "$tmp/asan.log" | grep -c -E 'ERROR: (Address|Leak)Sanitizer|runtime error:')
  if [ $code -eq 0 ] && [ "$reports" -eq 0 ]; then
    pass "ASan+UBSan: $line, 0 sanitizer reports"
  else
    grep -E -B2 -A30 'ERROR: |runtime error:|\*\*\*Failed|Failed  |Timeout' "$tmp/asan.log" | head -n 300
    fail "ASan+UBSan: $line, $reports sanitizer reports"
  fi
else
  fail "ASan+UBSan build"
fi

# ---------------------------------------------------------------------------
step "ThreadSanitizer build of the core and batch tests (build-tsan)"
# The tests labelled core (fileio, settings, codec, pipeline) and batch,
# without Qt: the batch run (batch/core), its stop flag set by another
# thread, and the streaming pipeline's stages (a preview update while a
# batch runs, a decoder error at the end of a pipeline, the split decodes).
if build tsan tests-core tests-batch; then
  (cd build-tsan && TSAN_OPTIONS="halt_on_error=0:second_deadlock_stack=1:suppressions=$supp/tsan.supp" \
    ctest -L '^(core|batch)$' -j"$jobs" --output-on-failure --timeout 900) > "$tmp/tsan.log" 2>&1
  code=$?
  line=$(grep -E 'tests passed|tests failed' "$tmp/tsan.log" | tail -n 1)
  tsan_reports=$(grep -c 'WARNING: ThreadSanitizer' "$tmp/tsan.log")
  if [ $code -eq 0 ] && [ "$tsan_reports" -eq 0 ]; then
    pass "TSan (core, batch): $line, 0 reports"
  else
    grep -E -A40 'WARNING: ThreadSanitizer|\*\*\*Failed|Failed  |Timeout' "$tmp/tsan.log" | head -n 200
    fail "TSan (core, batch): $line, $tsan_reports reports"
  fi
else
  fail "TSan build"
fi

# ---------------------------------------------------------------------------
step "libFuzzer targets (build-fuzz), up to ${fuzz_seconds} s each"
if build fuzz fuzz_decode_jpeg fuzz_compress_file fuzz_metadata fuzz_ini_read fuzz_ini_roundtrip; then
  findings=build-fuzz/findings
  mkdir -p "$findings"
  # One CPU per fuzzer: the stretch of large pictures runs on several
  # threads, and their shared coverage counters would make it five times
  # slower than on one. The fuzzers run side by side, each pinned to a CPU
  # of its own among those this script may use (at most JOBS of them), in
  # lanes filled longest first; a fuzzer's time is the same on 2 CPUs as on 15.
  cpus=()
  for part in $(taskset -pc $$ | sed -E 's/.*: *//' | tr , ' '); do
    cpus+=($(seq "${part%-*}" "${part#*-}"))
  done
  [ ${#cpus[@]} -gt "$jobs" ] && cpus=("${cpus[@]:0:$jobs}")
  # The hostile shapes at their real sizes (up to 1 MB) seed the JPEG
  # targets beside the repository's small seeds, so those two take inputs of
  # that length; libFuzzer still grows its own inputs slowly from small ones.
  hostile_seeds=$tmp/hostile-seeds
  if [ -x build-robust/tests/robust/zur_make_hostile ]; then
    build-robust/tests/robust/zur_make_hostile tests/data "$hostile_seeds" > /dev/null && rm -f "$hostile_seeds/shapes.txt"
  fi
  mkdir -p "$hostile_seeds"
  # target:corpus:max_len:quarters of FUZZ_SECONDS. The fast parsers reach
  # their plateau sooner and get less time.
  plans=(fuzz_decode_jpeg:jpeg:1100000:4 fuzz_compress_file:jpeg:1100000:4 fuzz_metadata:metadata:4096:3
    fuzz_ini_read:ini:4096:3 fuzz_ini_roundtrip:ini:4096:4)
  fuzz_one() {
    local target=$1 kind=$2 max_len=$3 seconds=$4 cpu=$5 work=$tmp/corpus-$1 start=$SECONDS
    mkdir -p "$work"
    # New inputs go to the scratch folder; the repository's seeds are read only.
    env "${san_env[@]}" taskset -c "$cpu" build-fuzz/fuzz/$target -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
      -max_len="$max_len" -print_final_stats=1 -artifact_prefix="$findings/$target-" \
      "$work" "fuzz/corpus/$kind" "fuzz/regressions/$kind" $([ "$kind" = jpeg ] && echo "$hostile_seeds") \
      > "$tmp/$target.log" 2>&1
    echo $? > "$tmp/$target.code"
    echo $((SECONDS - start)) > "$tmp/$target.seconds"
  }
  # Each plan to the lane with the least time so far, the longest plans first.
  lanes=()
  loads=()
  for ((i = 0; i < ${#cpus[@]}; i++)); do lanes+=(""); loads+=(0); done
  for plan in $(printf '%s\n' "${plans[@]}" | sort -t: -k4,4nr -s); do
    best=0
    for ((i = 1; i < ${#cpus[@]}; i++)); do [ "${loads[$i]}" -lt "${loads[$best]}" ] && best=$i; done
    lanes[$best]+=" $plan"
    loads[$best]=$((loads[best] + ${plan##*:}))
  done
  lane_pids=()
  for ((i = 0; i < ${#cpus[@]}; i++)); do
    [ -n "${lanes[$i]}" ] || continue
    (
      for plan in ${lanes[$i]}; do
        IFS=: read -r target kind max_len share <<< "$plan"
        fuzz_one "$target" "$kind" "$max_len" "$((fuzz_seconds * share / 4))" "${cpus[$i]}"
      done
    ) &
    lane_pids+=($!)
  done
  wait "${lane_pids[@]}"
  for plan in "${plans[@]}"; do
    IFS=: read -r target kind max_len share <<< "$plan"
    seconds=$((fuzz_seconds * share / 4))
    code=$(cat "$tmp/$target.code" 2>/dev/null || echo 1)
    execs=$(sed -n -E 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$tmp/$target.log" | tail -n 1)
    cov=$(grep -E '^#[0-9]+.*(DONE|pulse|NEW).*cov:' "$tmp/$target.log" | tail -n 1 | sed -n -E 's/.*cov: ([0-9]+).*/\1/p')
    line="$target: ${execs:-?} executions in ${seconds} s, coverage ${cov:-?}, corpus $(ls "$tmp/corpus-$target" | wc -l) new"
    # The summary line's time is this fuzzer's own, not the lanes' since the last line.
    mark=$((SECONDS - $(cat "$tmp/$target.seconds" 2>/dev/null || echo 0)))
    if [ "$code" -eq 0 ]; then
      pass "$line, no findings"
    else
      grep -E -A25 'ERROR: |broken promise|runtime error:|Test unit written' "$tmp/$target.log" | head -n 80
      fail "$line, finding in $findings (copy it to fuzz/regressions/$kind/)"
    fi
  done
else
  fail "fuzz build"
fi

# ---------------------------------------------------------------------------
summarize hardening

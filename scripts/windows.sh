#!/usr/bin/env bash
# The Windows program, from nothing to a checked zip, on Debian 12:
#   1. the cross toolchain (scripts/windows-deps.sh; cached, so quick after
#      the first run) and the Linux packages (scripts/deps.sh);
#   2. the program and every test cross-built into build-win/;
#   3. every test under Wine (Chinese locale: ANSI code page 936; widgets on
#      the offscreen platform);
#   4. the zip (scripts/windows-package.sh) and its check in a fresh Wine
#      prefix on the windows platform (scripts/windows-package-check.sh);
#   5. the photos of tests/data recompressed at several ratios and sizes by
#      the Linux and the Windows build: the same bytes;
#   6. SIGKILL of the Windows batch under Wine at random moments: every photo
#      is its old or its new bytes (the Linux zur_kill_test driving the
#      Windows zur_batch_inplace.exe), with CompressFile alone and with the
#      batch worker.
# Prints one summary line per step; exits 1 when any step failed.
#
#   bash scripts/windows.sh
# Environment: JOBS (parallel jobs, default all cores), ZUR_WIN_CACHE
# (toolchain cache, default ~/.cache/zuravozodoz-win), KILL_RUNS (runs per
# kill test, default 100).
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD

jobs=${JOBS:-$(nproc)}
kill_runs=${KILL_RUNS:-100}
export ZUR_WIN_CACHE=${ZUR_WIN_CACHE:-$HOME/.cache/zuravozodoz-win}
export ZUR_WIN_JOBS=${ZUR_WIN_JOBS:-$jobs}

source scripts/steps.sh
finish() {
  echo
  echo "== windows summary ($((SECONDS - started)) s)"
  printf '%s\n' "${summary[@]}"
  echo "windows: $(printf '%s\n' "${summary[@]}" | grep -c '^PASS') passed, $(printf '%s\n' "${summary[@]}" | grep -c '^FAIL') failed"
  exit $failed
}

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# ---------------------------------------------------------------------------
step "toolchain ($ZUR_WIN_CACHE)"
if bash scripts/deps.sh && bash scripts/windows-deps.sh; then
  pass "toolchain: $(cat "$ZUR_WIN_CACHE/stamps/qt" | cut -d' ' -f1) Qt, libjpeg-turbo $(cut -d' ' -f1 "$ZUR_WIN_CACHE/stamps/jpeg")"
else
  fail "toolchain"
  finish
fi

step "Windows build (build-win)"
if cmake -S . -B build-win -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DZUR_WIN_CACHE="$ZUR_WIN_CACHE" \
  -DCMAKE_BUILD_TYPE=Release -DZUR_BUILD_BENCH=OFF > "$tmp/configure.log" 2>&1 &&
  cmake --build build-win -j"$jobs" > "$tmp/build.log" 2>&1; then
  pass "Windows build: $(find build-win -name '*.exe' | wc -l) programs"
else
  cat "$tmp/configure.log"
  grep -E -A12 '^FAILED|error:' "$tmp/build.log" | head -n 80
  fail "Windows build"
  finish
fi

step "every test under Wine"
(cd build-win && LANG=zh_CN.UTF-8 QT_QPA_PLATFORM=offscreen ctest -j"$jobs" --output-on-failure --timeout 900) \
  > "$tmp/ctest.log" 2>&1
code=$?
line=$(grep -E 'tests passed|tests failed' "$tmp/ctest.log" | tail -n 1)
if [ $code -eq 0 ]; then
  pass "Wine: $line"
else
  grep -E -B5 -A40 '\*\*\*Failed|Failed  |Timeout|Not Run|Exception' "$tmp/ctest.log" | head -n 300
  grep -A100 'tests failed' "$tmp/ctest.log"
  fail "Wine: ${line:-ctest did not finish}"
fi

step "zip and its check in a fresh Wine prefix"
if JOBS=$jobs bash scripts/windows-package.sh build-win > "$tmp/package.log" 2>&1; then
  cat "$tmp/package.log"
  pass "package: $(basename build-win/ZURAvozodoz-*-win64.zip), fresh prefix shows the main window, Config.ini CR LF in GBK"
else
  cat "$tmp/package.log"
  fail "package or its check"
fi

# The Linux drivers, in the Linux build of scripts/build.sh (reused when there).
step "Linux drivers (build)"
if cmake -S . -B build -DCMAKE_BUILD_TYPE=Release > "$tmp/configure.log" 2>&1 &&
  cmake --build build -j"$jobs" --target zur_compress_one zur_batch_inplace zur_kill_test > "$tmp/build.log" 2>&1; then
  pass "Linux drivers"
else
  cat "$tmp/configure.log"
  tail -n 60 "$tmp/build.log"
  fail "Linux drivers"
  finish
fi
linux=build/tests/robust
windows=build-win/tests/robust
wine_run() { LANG=zh_CN.UTF-8 scripts/wine-env.sh "$@"; }

step "Linux and Windows photos, byte for byte"
# ratio:resize pairs; each photo of tests/data (the broken ones too: both
# builds must then refuse it alike).
settings=(0:100 25:100 50:50 75:100 90:33 100:10)
compared=0
identical=0
refused=0
mismatches=()
for photo in tests/data/*.jpg; do
  for s in "${settings[@]}"; do
    IFS=: read -r ratio resize <<< "$s"
    base=$(basename "$photo" .jpg)-$ratio-$resize.jpg
    "$linux/zur_compress_one" "$photo" "$tmp/linux-$base" "$ratio" "$resize" > "$tmp/linux.out" 2>&1
    lcode=$?
    wine_run "$windows/zur_compress_one.exe" "$photo" "$tmp/win-$base" "$ratio" "$resize" > "$tmp/win.out" 2>&1
    wcode=$?
    compared=$((compared + 1))
    if [ $lcode -ne $wcode ]; then
      mismatches+=("$base: Linux exit $lcode ($(head -c 120 "$tmp/linux.out")), Windows exit $wcode ($(head -c 120 "$tmp/win.out"))")
    elif [ $lcode -ne 0 ]; then
      refused=$((refused + 1))
    elif cmp -s "$tmp/linux-$base" "$tmp/win-$base"; then
      identical=$((identical + 1))
    else
      mismatches+=("$base: $(stat -c %s "$tmp/linux-$base") bytes on Linux, $(stat -c %s "$tmp/win-$base") on Windows")
    fi
    rm -f "$tmp/linux-$base" "$tmp/win-$base"
  done
done
line="bytes: $compared photo/setting pairs, $identical identical, $refused refused by both"
if [ ${#mismatches[@]} -eq 0 ] && [ $identical -gt 0 ]; then
  pass "$line"
else
  printf '  %s\n' "${mismatches[@]}"
  fail "$line, ${#mismatches[@]} differ"
fi

# The Linux kill test forks and SIGKILLs its driver: here a script that execs
# Wine on the Windows driver, so the kill hits the Windows process itself.
# Wine's own errors go to a log, shown when a run fails.
cat > "$tmp/windows-batch" << EOF
#!/bin/sh
echo "-- \$(date +%T.%N) \$*" >> "$tmp/wine-errors.log"
LANG=zh_CN.UTF-8 WINEDEBUG=err+all exec "$root/scripts/wine-env.sh" "$root/$windows/zur_batch_inplace.exe" "\$@" \
  2>> "$tmp/wine-errors.log"
EOF
chmod +x "$tmp/windows-batch"
for mode in "" --thread; do
  step "kill test under Wine ${mode:-(CompressFile)}"
  : > "$tmp/wine-errors.log"
  # Wine starts the driver in about 0.2 s (more on a busy machine), and its
  # batch of a dozen small photos takes about 0.1 s more: kills land from
  # 0.1 s to 0.45 s after the start.
  if "$linux/zur_kill_test" --driver "$tmp/windows-batch" $mode --runs "$kill_runs" --min-runs "$((kill_runs * 2 / 3))" \
    --min-delay-ms 100 --max-delay-ms 450 --seconds 600 > "$tmp/kill.log" 2>&1; then
    pass "Wine $(tail -n 1 "$tmp/kill.log")"
  else
    cat "$tmp/kill.log"
    echo "Wine's errors (without its wine32 notice):"
    grep -v -E 'wine32|multiarch|dpkg --add-architecture' "$tmp/wine-errors.log" | tail -n 40
    fail "Wine kill test ${mode}: $(grep '^kill test' "$tmp/kill.log" | tail -n 1)"
  fi
done

finish

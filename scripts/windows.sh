#!/usr/bin/env bash
# The Windows program, from nothing to a checked zip, on Debian 12, in legs:
#   toolchain  the cross toolchain (scripts/windows-deps.sh; cached, so quick
#              after the first run) and the Linux packages (scripts/deps.sh);
#   build      the program and every test cross-built into build-win/;
#   wine       every test under Wine (Chinese locale: ANSI code page 936;
#              widgets on the offscreen platform);
#   package    the zip and the installer (scripts/windows-package.sh) and
#              their checks in fresh Wine prefixes on the windows platform
#              (scripts/windows-package-check.sh);
#   drivers    the Linux drivers (build/);
#   bytes      the photos of tests/data recompressed at several ratios and
#              sizes by the Linux and the Windows build: the same bytes;
#   kill       SIGKILL of the Windows batch under Wine at random moments:
#              every photo is its old or its new bytes (the Linux
#              zur_kill_test driving the Windows zur_batch_inplace.exe), with
#              CompressFile alone and with the batch worker.
# Prints one summary line per step; exits 1 when any step failed.
#
#   bash scripts/windows.sh [LEG...]    (default: every leg, in the order above)
# Environment: JOBS (parallel jobs, default all cores), ZUR_WIN_CACHE
# (toolchain cache, scripts/windows-toolchain.sh), KILL_RUNS (runs per
# kill test, default 100).
#
# Each leg that runs Windows programs starts Wine's server and background
# processes for its prefix itself, without a display, apart from the
# programs (scripts/wine-server.sh), and ends them before the next leg; the
# zip's check has a prefix and a display of its own. Every step runs under a
# time limit of its own (`within`).
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
root=$PWD

all_legs=(toolchain build wine package drivers bytes kill)
legs=("$@")
[ ${#legs[@]} -gt 0 ] || legs=("${all_legs[@]}")
for leg in "${legs[@]}"; do
  case " ${all_legs[*]} " in
    *" $leg "*) ;;
    *) echo "scripts/windows.sh: no leg \"$leg\" (legs: ${all_legs[*]})" >&2; exit 64 ;;
  esac
done

. scripts/lib.sh
jobs=$JOBS
kill_runs=${KILL_RUNS:-100}
. scripts/windows-toolchain.sh
. scripts/wine-server.sh
finish() { summarize windows; }

# No leg draws on the caller's display.
unset DISPLAY
tmp=$(mktemp -d)
# The cache's Wine prefixes: the tests' and the X11 test's (tests/ui).
prefixes=("$ZUR_WIN_CACHE/wineprefix" "$ZUR_WIN_CACHE/wineprefix-x11")
wine_down() {
  local p
  for p in "${prefixes[@]}"; do [ -d "$p" ] && WINEPREFIX=$p wine_server_stop; done
  return 0
}
# Wine's server and background processes of the tests' prefix, for one leg.
wine_up() {
  . scripts/wine-env.sh
  wine_down
  wine_server_try_start && wine_server_boot &&
    wine_desktop_hold build-win/tests/robust/zur_desktop_holder.exe
}
zur_on_exit 'wine_down; rm -rf "$tmp"'

# ---------------------------------------------------------------------------
leg_toolchain() {
  step "toolchain ($ZUR_WIN_CACHE)"
  if within 300 "the Linux packages" bash scripts/deps.sh &&
    within 5400 "the cross toolchain (scripts/windows-deps.sh)" bash scripts/windows-deps.sh; then
    pass "toolchain: $(cut -d' ' -f1 "$ZUR_WIN_CACHE/stamps/qt") Qt, libjpeg-turbo $(cut -d' ' -f1 "$ZUR_WIN_CACHE/stamps/jpeg")"
  else
    fail "toolchain"
    finish
  fi
}

leg_build() {
  step "Windows build (build-win)"
  if within 3600 "the Windows build" bash scripts/build.sh --windows build-win > "$tmp/build.log" 2>&1; then
    pass "Windows build: $(find build-win -name '*.exe' | wc -l) programs"
  else
    grep -E -A12 '^FAILED|error:|Error|timed out' "$tmp/build.log" | head -n 80
    fail "Windows build"
    finish
  fi
}

leg_wine() {
  step "every test under Wine"
  wine_up
  # Under load Wine now and then loses a program's start: the test then
  # fails within milliseconds without a line of output. A failed test runs
  # once more; a real fault fails both times.
  (cd build-win && LANG=zh_CN.UTF-8 QT_QPA_PLATFORM=offscreen \
    within 3000 "ctest under Wine" ctest -j"$jobs" --output-on-failure --timeout 900 --repeat until-pass:2) \
    > "$tmp/ctest.log" 2>&1
  local code=$? line
  wine_down
  line=$(grep -E 'tests passed|tests failed' "$tmp/ctest.log" | tail -n 1)
  if [ $code -eq 0 ]; then
    pass "Wine: $line"
  else
    grep -E -B5 -A40 '\*\*\*Failed|Failed  |Timeout|Not Run|Exception|timed out' "$tmp/ctest.log" | head -n 300
    grep -A100 'tests failed' "$tmp/ctest.log"
    fail "Wine: ${line:-ctest did not finish}"
  fi
}

leg_package() {
  step "zip, installer and their checks in fresh Wine prefixes"
  if within 900 "the zip, the installer and their checks" bash scripts/windows-package.sh build-win > "$tmp/package.log" 2>&1; then
    cat "$tmp/package.log"
    pass "package: $(basename build-win/ZURAvozodoz-*-win64.zip) and .msi, fresh prefixes show the main window, Config.ini CR LF in GBK, the installer installs, upgrades and removes itself"
  else
    cat "$tmp/package.log"
    fail "package or its check"
  fi
}

# The Linux drivers, in the Linux build of scripts/build.sh (reused when there).
linux=build/tests/robust
windows=build-win/tests/robust
leg_drivers() {
  step "Linux drivers (build)"
  if within 1800 "the Linux drivers' build" bash scripts/build.sh build zur_compress_one zur_batch_inplace zur_kill_test \
    > "$tmp/build.log" 2>&1; then
    pass "Linux drivers"
  else
    tail -n 60 "$tmp/build.log"
    fail "Linux drivers"
    finish
  fi
}

# The Windows driver on one photo: its report in win.out, Wine's own errors
# (and anything else on stderr) in win.err.
bytes_windows_run() {
  LANG=zh_CN.UTF-8 WINEDEBUG=-all,err+all within 120 "zur_compress_one.exe on $2" scripts/wine-env.sh \
    "$windows/zur_compress_one.exe" "$1" "$tmp/win-$2" "$3" "$4" > "$tmp/win.out" 2> "$tmp/win.err"
}

leg_bytes() {
  step "Linux and Windows photos, byte for byte"
  wine_up
  # ratio:resize pairs; each photo of tests/data (the broken ones too: both
  # builds must then refuse it alike).
  local settings=(0:100 25:100 50:50 75:100 90:33 100:10)
  local compared=0 identical=0 refused=0 mismatches=() retried=() photo s ratio resize base lcode wcode line
  for photo in tests/data/*.jpg; do
    for s in "${settings[@]}"; do
      IFS=: read -r ratio resize <<< "$s"
      base=$(basename "$photo" .jpg)-$ratio-$resize.jpg
      within 60 "zur_compress_one on $base" "$linux/zur_compress_one" "$photo" "$tmp/linux-$base" "$ratio" "$resize" \
        > "$tmp/linux.out" 2>&1
      lcode=$?
      bytes_windows_run "$photo" "$base" "$ratio" "$resize"
      wcode=$?
      if [ $wcode -ne 0 ] && [ ! -s "$tmp/win.out" ]; then
        # The driver always reports "ok" or "error: ..." on stdout: a run
        # that printed nothing never reached its report (Wine failed to
        # start or ended it). Run it once more, and name the first attempt.
        retried+=("$base: exit $wcode, Wine said: $(grep -m 3 . "$tmp/win.err" | tr '\n' ' ' | head -c 300)")
        rm -f "$tmp/win-$base"
        bytes_windows_run "$photo" "$base" "$ratio" "$resize"
        wcode=$?
      fi
      compared=$((compared + 1))
      if [ $lcode -ne $wcode ]; then
        mismatches+=("$base: Linux exit $lcode ($(head -c 120 "$tmp/linux.out")), Windows exit $wcode ($(head -c 120 "$tmp/win.out"); Wine said: $(grep -m 3 . "$tmp/win.err" | tr '\n' ' ' | head -c 300))")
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
  wine_down
  line="bytes: $compared photo/setting pairs, $identical identical, $refused refused by both"
  if [ ${#retried[@]} -gt 0 ]; then
    printf '  run again after a Windows run that reported nothing: %s\n' "${retried[@]}"
    line+=", ${#retried[@]} Windows run(s) that reported nothing run again"
  fi
  if [ ${#mismatches[@]} -eq 0 ] && [ $identical -gt 0 ]; then
    pass "$line"
  else
    printf '  %s\n' "${mismatches[@]}"
    fail "$line, ${#mismatches[@]} differ"
  fi
}

leg_kill() {
  # The Linux kill test forks and SIGKILLs its driver: here a script that
  # execs Wine on the Windows driver, so the kill hits the Windows process
  # itself. Wine's own errors go to a log, shown when a run fails.
  cat > "$tmp/windows-batch" << END
#!/bin/sh
echo "-- \$(date +%T.%N) \$*" >> "$tmp/wine-errors.log"
LANG=zh_CN.UTF-8 WINEDEBUG=err+all exec "$root/scripts/wine-env.sh" "$root/$windows/zur_batch_inplace.exe" "\$@" \
  2>> "$tmp/wine-errors.log"
END
  chmod +x "$tmp/windows-batch"
  local mode
  for mode in "" --thread; do
    step "kill test under Wine ${mode:-(CompressFile)}"
    wine_up
    : > "$tmp/wine-errors.log"
    # Wine starts the driver and it finishes its batch of a dozen small
    # photos within about 0.1 to 0.2 s (more on a busy machine): kills land
    # from 0.04 s to 0.3 s after the start, so that about a quarter of them
    # cut a batch (a window of 0.1 to 0.45 s cut one in eight). The test
    # ends itself at --seconds.
    if within 700 "the kill test under Wine" "$linux/zur_kill_test" --driver "$tmp/windows-batch" --wine $mode \
      --runs "$kill_runs" --min-runs "$((kill_runs * 2 / 3))" --min-delay-ms 40 --max-delay-ms 300 --seconds 600 \
      > "$tmp/kill.log" 2>&1; then
      pass "Wine $(tail -n 1 "$tmp/kill.log")"
    else
      cat "$tmp/kill.log"
      echo "Wine's errors (without its wine32 notice):"
      grep -v -E 'wine32|multiarch|dpkg --add-architecture' "$tmp/wine-errors.log" | tail -n 40
      fail "Wine kill test ${mode}: $(grep '^kill test' "$tmp/kill.log" | tail -n 1)"
    fi
    wine_down
  done
}

for leg in "${legs[@]}"; do "leg_$leg"; done
finish

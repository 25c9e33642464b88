#!/usr/bin/env bash
# Configures and builds the Linux or the Windows program, the one place
# that knows how either build folder is configured:
#   scripts/build.sh [DIR [TARGET...]]            Linux, Release, in build/ (or DIR)
#   scripts/build.sh --windows [DIR [TARGET...]]  Windows, cross-built with
#       cmake/mingw-w64.cmake against the toolchain of scripts/windows-deps.sh
#       (ZUR_WIN_CACHE), in build-win/ (or DIR); no benchmarks
# Without TARGETs everything is built. JOBS: parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
windows=0
if [ "${1:-}" = "--windows" ]; then windows=1; shift; fi
if [ $windows = 1 ]; then dir=${1:-build-win}; else dir=${1:-build}; fi
shift || true
targets=()
for t in "$@"; do targets+=(--target "$t"); done

if [ $windows = 1 ]; then
  options=(-G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release -DZUR_BUILD_BENCH=OFF)
  # A folder configured before keeps its cache unless ZUR_WIN_CACHE names one.
  if [ -n "${ZUR_WIN_CACHE:-}" ] || [ ! -f "$dir/CMakeCache.txt" ]; then
    . scripts/windows-toolchain.sh
    options+=(-DZUR_WIN_CACHE="$ZUR_WIN_CACHE")
  fi
else
  options=(-DCMAKE_BUILD_TYPE=Release)
fi
cmake -S . -B "$dir" "${options[@]}" >/dev/null
cmake --build "$dir" -j"${JOBS:-$(nproc)}" "${targets[@]}"

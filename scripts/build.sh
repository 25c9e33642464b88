#!/usr/bin/env bash
# Configures and builds one of the program's builds, the one place that
# knows how each build folder is configured:
#   scripts/build.sh [--PROFILE] [DIR [TARGET...]]
# PROFILE (default release), with its folder when DIR is not given:
#   release   Release, everything (build/): scripts/test.sh, run.sh
#   bench     Release, the benchmarks without the tests (build-bench/):
#             scripts/bench.sh
#   robust    RelWithDebInfo without Qt (build-robust/): the robustness drivers
#   asan      RelWithDebInfo with ASan+UBSan, every test (build-asan/)
#   tsan      RelWithDebInfo with ThreadSanitizer, without Qt (build-tsan/)
#   fuzz      clang, libFuzzer with ASan+UBSan, without Qt or tests
#             (build-fuzz/); the last four: scripts/hardening.sh
#   package   Release for /usr with Debian's hardening flags (dpkg-buildflags:
#             fortify, stack protector, relro, bindnow) (build-deb/):
#             scripts/package-linux.sh
#   arm64     Release, the core and its tests without Qt, cross-built for
#             aarch64 with cmake/aarch64-linux-gnu.cmake (build-arm64/):
#             scripts/arm64.sh
#   windows   Release, cross-built with cmake/mingw-w64.cmake against the
#             toolchain of scripts/windows-deps.sh (ZUR_WIN_CACHE), no
#             benchmarks (build-win/): scripts/windows.sh
# Without TARGETs everything is built. JOBS: parallel jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
profile=release
case "${1:-}" in --*) profile=${1#--}; shift ;; esac

no_bench=-DZUR_BUILD_BENCH=OFF
case $profile in
  release) dir=build; options=(-DCMAKE_BUILD_TYPE=Release) ;;
  bench) dir=build-bench; options=(-DCMAKE_BUILD_TYPE=Release -DZUR_BUILD_TESTS=OFF) ;;
  robust) dir=build-robust; options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUR_BUILD_GUI=OFF $no_bench) ;;
  asan) dir=build-asan; options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUR_SANITIZE=address,undefined $no_bench) ;;
  tsan) dir=build-tsan; options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUR_SANITIZE=thread -DZUR_BUILD_GUI=OFF $no_bench) ;;
  fuzz)
    dir=build-fuzz
    export CC=clang CXX=clang++
    options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo -DZUR_FUZZ=ON -DZUR_SANITIZE=address,undefined
      -DZUR_BUILD_GUI=OFF -DZUR_BUILD_TESTS=OFF $no_bench)
    ;;
  package)
    dir=build-deb
    flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
    options=(-DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr $no_bench
      "-DCMAKE_C_FLAGS=$(flags CPPFLAGS) $(flags CFLAGS)" "-DCMAKE_CXX_FLAGS=$(flags CPPFLAGS) $(flags CXXFLAGS)"
      "-DCMAKE_EXE_LINKER_FLAGS=$(flags LDFLAGS)" "-DCMAKE_SHARED_LINKER_FLAGS=$(flags LDFLAGS)")
    ;;
  arm64)
    dir=build-arm64
    options=(-DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake -DCMAKE_BUILD_TYPE=Release -DZUR_BUILD_GUI=OFF $no_bench)
    ;;
  windows)
    dir=build-win
    options=(-G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release $no_bench)
    ;;
  *)
    echo "scripts/build.sh: no profile \"$profile\" (release bench robust asan tsan fuzz package arm64 windows)" >&2
    exit 64
    ;;
esac
dir=${1:-$dir}
shift || true
targets=()
for t in "$@"; do targets+=(--target "$t"); done

# A Windows folder configured before keeps its cache unless ZUR_WIN_CACHE names one.
if [ $profile = windows ] && { [ -n "${ZUR_WIN_CACHE:-}" ] || [ ! -f "$dir/CMakeCache.txt" ]; }; then
  . scripts/windows-toolchain.sh
  options+=(-DZUR_WIN_CACHE="$ZUR_WIN_CACHE")
fi
cmake -S . -B "$dir" "${options[@]}" >/dev/null
cmake --build "$dir" -j"$JOBS" "${targets[@]}"

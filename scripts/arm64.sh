#!/usr/bin/env bash
# The core (imaging, fileio, settings, the batch run; no Qt) and its tests
# cross-built with Debian's aarch64 compiler, the tests run under qemu-user:
# the program's arithmetic and codec paths on a processor without the x87.
# Not part of CI.
#   bash scripts/arm64.sh        (JOBS: parallel jobs, default all cores)
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
bash scripts/deps.sh --arm64
bash scripts/build.sh --arm64
cd build-arm64
ctest -j"$JOBS" --output-on-failure

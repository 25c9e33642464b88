#!/usr/bin/env bash
# Builds the benchmarks in Release (build-bench/, or $1) and runs them.
# Extra arguments after the folder go to every benchmark, e.g. a folder of
# photos: scripts/bench.sh build-bench ~/Pictures
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-bench}"
shift || true
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZUR_BUILD_TESTS=OFF >/dev/null
benches=(pipeline_bench)
cmake --build "$dir" -j"$(nproc)" --target "${benches[@]}"
"$dir/bench/pipeline/pipeline_bench" "$@"

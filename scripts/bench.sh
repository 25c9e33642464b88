#!/usr/bin/env bash
# Installs what is missing (real photographs included), builds the
# benchmarks in Release (build-bench/, or $1) and runs them.
# Extra arguments after the folder go to the pipeline benchmark, e.g. a
# folder of photos: scripts/bench.sh build-bench ~/Pictures
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh --bench
dir="${1:-build-bench}"
shift || true
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DZUR_BUILD_TESTS=OFF >/dev/null
benches=(pipeline_bench preview_bench browser_bench)
cmake --build "$dir" -j"$(nproc)" --target "${benches[@]}"
export QT_QPA_PLATFORM=offscreen
echo "== recompression against bare libjpeg"
"$dir/bench/pipeline/pipeline_bench" "$@"
echo "== preview update and memory"
"$dir/bench/preview/preview_bench"
echo "== folder listing"
"$dir/bench/browser/browser_bench"

#!/usr/bin/env bash
# Installs what is missing (real photographs included), builds the
# benchmarks in Release (build-bench/, or $1), makes camera-sized photos
# from a wallpaper in a scratch folder, and prints every figure with its
# goal ("FIGURE ... goal ... MET|MISSED"), first on all of this machine's
# cores, then on two (taskset -c 0,1), where each figure is held to
# today's. Baselines are measured in the same run, alternated with the
# figure they stand beside; the machine's load is printed before and after.
# JOBS sets the build's parallel jobs (default: every core); the build is
# scripts/build.sh's bench profile.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
bash scripts/deps.sh --bench
dir="${1:-build-bench}"
shift || true
benches=(pipeline_bench preview_bench browser_bench burst_bench replace_bench)
bash scripts/build.sh --bench "$dir" "${benches[@]}"
export QT_QPA_PLATFORM=offscreen

photos=$(mktemp -d /var/tmp/zur-bench-photos.XXXXXX)
zur_on_exit 'rm -rf "$photos"'
flow=/usr/share/wallpapers/Flow/contents/images/5120x2880.jpg  # 14.7 MP, progressive
preview="$dir/bench/preview/preview_bench"
pipeline="$dir/bench/pipeline/pipeline_bench"
burst="$dir/bench/burst/burst_bench"
# Baseline photos with a camera's detail everywhere (noise over the
# wallpaper), at a camera's quality.
make_photo() { "$pipeline" --make-photo "$flow" "$photos/$1.jpg" "$2" "$3"; }
make_photo p4 2448 1632
make_photo p15 5120 2880
make_photo p24 6000 4000
make_photo p45 8256 5504
make_photo p108 12000 9000
# The same 24 MP photo with a restart marker after every MCU row, as many
# cameras write them (the same coefficients, losslessly).
jpegtran -restart 1 -outfile "$photos/p24r.jpg" "$photos/p24.jpg"
# And made progressive (libjpeg's simple progression), losslessly.
jpegtran -progressive -outfile "$photos/p24p.jpg" "$photos/p24.jpg"
# And grayscale (its luminance alone), without restart markers.
jpegtran -grayscale -outfile "$photos/p24g.jpg" "$photos/p24.jpg"

run_all() {
  local prefix=("$@")
  echo "-- slider step and load, 24 MP (resize 100 % and 50 %)"
  "${prefix[@]}" "$preview" "${goals[@]}" --resize 100 "$photos/p24.jpg"
  "${prefix[@]}" "$preview" "${goals[@]}" --resize 50 "$photos/p24.jpg"
  echo "-- load of a photo with restart markers, 24 MP (resize 100 %)"
  "${prefix[@]}" "$preview" "${goals[@]}" --resize 100 "$photos/p24r.jpg"
  echo "-- load of a grayscale photo without restart markers, 24 MP (resize 100 %)"
  "${prefix[@]}" "$preview" "${goals[@]}" --resize 100 "$photos/p24g.jpg"
  echo "-- slider step, 45 MP"
  "${prefix[@]}" "$preview" "${goals[@]}" --repeat 5 "$photos/p45.jpg"
  echo "-- slider bursts (10 keys or wheel notches 20 ms apart), 45 MP and 108 MP"
  "${prefix[@]}" "$burst" "${goals[@]}" --repeat 3 "$photos/p45.jpg"
  "${prefix[@]}" "$burst" "${goals[@]}" --repeat 3 "$photos/p108.jpg"
  echo "-- thumbnail, 108 MP"
  "${prefix[@]}" "$preview" "${goals[@]}" --thumbnail --repeat 5 "$photos/p108.jpg"
  echo "-- CompressFile, 14.7 MP (the progressive wallpaper and a baseline photo) and 4 MP"
  "${prefix[@]}" "$pipeline" "${goals[@]}" --photos 3 "$flow" "$photos/p15.jpg" "$photos/p4.jpg"
  echo "-- CompressFile's check that its output opens again, 24 MP (baseline and progressive)"
  "${prefix[@]}" "$pipeline" --output-check "$photos/p24.jpg"
  "${prefix[@]}" "$pipeline" --output-check "$photos/p24p.jpg"
}

echo "== load before: $(uptime)"
echo "== all $(nproc) cores"
goals=()
run_all env
echo "== 2 cores (taskset -c 0,1), each figure held to today's"
goals=(--today-goals)
run_all taskset -c 0,1
echo "== load after: $(uptime)"
echo "== folder listing"
"$dir/bench/browser/browser_bench"
echo "== replacement in a large folder"
"$dir/bench/fileio/replace_bench"

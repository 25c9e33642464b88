#!/usr/bin/env bash
# hostile_files.sh BIN DATA: the hostile shapes and the real photos, timed.
#   BIN   folder of zur_make_hostile, zur_decode_one and zur_compress_one
#   DATA  tests/data
# 1. Every shape of zur_make_hostile and every crafted limit file of the fuzz
#    corpus is decoded, decoded as the thumbnail and recompressed (into /dev/shm, so that the disk does
#    not set the pace) once each; a line per shape gives time and peak
#    resident memory beside its bound. Memory is a gate: a shape fails above
#    its bound, a refused one above 64 MB (the refusal must come before
#    anything picture-sized is allocated). A recompression opens again, or
#    is not written (the photo kept as it is). Time is a measure, printed beside
#    the bound and marked where it is beyond it, since a loaded or slower
#    machine moves it; only five times the bound (a refusal: 0.5 s) fails, as
#    no load explains that.
# 2. Real photos pass: every test photo and installed wallpaper decodes, and
#    a 108-megapixel photo scaled up from a wallpaper with libjpeg's own
#    tools, losslessly made progressive, arithmetic-coded and with restart
#    markers, decodes to exactly djpeg's pixels; a 24 MP photo and a 200 MP
#    4:4:4 progressive one, made the same way, keep to their bounds.
# Prints one line per check and a last summary line; exits 1 on a failure.
set -uo pipefail
bin=$1
data=$2
here=$(cd "$(dirname "$0")" && pwd)
base=${ZUR_SCRATCH:-/dev/shm}
[ -d "$base" ] && [ -w "$base" ] || base=${TMPDIR:-/tmp}
scratch=$(mktemp -d "$base/zur-hostile.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
bad=0
say_bad() { echo "FAILED: $*"; bad=$((bad + 1)); }

# within SECS MB BOUND_S BOUND_MB WHAT: memory above BOUND_MB or time above
# five times BOUND_S fails; time above BOUND_S alone is noted.
within() {
  local secs=$1 mb=$2 bound_s=$3 bound_mb=$4 what=$5
  if ! awk -v s="$secs" -v m="$mb" -v bs="$bound_s" -v bm="$bound_mb" 'BEGIN { exit !(s <= 5 * bs && m <= bm) }'; then
    say_bad "$what took ${secs} s and ${mb} MB, beyond ${bound_s} s and ${bound_mb} MB"
  elif ! awk -v s="$secs" -v bs="$bound_s" 'BEGIN { exit !(s <= bs) }'; then
    echo "note: $what took ${secs} s, beyond its ${bound_s} s on this machine now (a measure, not a gate)"
  fi
}

# compressed NAME: after a zur_compress_one run into $scratch/dst.jpg, which
# held "old": written and opening again, or kept as it is because what it
# would write could not be opened again (the destination as it was). Sets
# outcome.
compressed() {
  outcome=failed
  if [ $code -eq 0 ]; then
    if "$bin/zur_decode_one" "$scratch/dst.jpg" > "$scratch/reopen" 2>&1; then
      outcome="written, opens again"
    else
      say_bad "$1: its recompression does not open again: $(head -c 200 "$scratch/reopen")"
    fi
  elif [ $code -eq 1 ] && [[ $out == *"Recompressed, it could not be opened again"* ]]; then
    outcome="kept: it would not open again"
    [ "$(cat "$scratch/dst.jpg")" = old ] || say_bad "$1: the destination changed"
  else
    say_bad "$1: compress failed: $out"
  fi
}

# run LABEL -- command...: runs it under GNU time; sets secs, mb, out, code.
run() {
  /usr/bin/time -f "%e %M" -o "$scratch/time" "$@" > "$scratch/out" 2>&1
  code=$?
  read -r secs kb < <(tail -n 1 "$scratch/time")
  mb=$((kb / 1024))
  out=$(head -c 200 "$scratch/out")
}

"$bin/zur_make_hostile" "$data" "$scratch/shapes" > /dev/null || { echo "zur_make_hostile failed"; exit 1; }
for f in "$here"/../../fuzz/corpus/jpeg/limit_*.jpg; do
  name=$(basename "$f" .jpg)
  cp "$f" "$scratch/shapes/"
  printf '%s\trefused\t%s\n' "$name" "crafted limit file of the fuzz corpus" >> "$scratch/shapes/shapes.txt"
done

shapes=0
while IFS=$'\t' read -r name expect what; do
  shapes=$((shapes + 1))
  file=$scratch/shapes/$name.jpg
  size=$(stat -c %s "$file")
  read -r bound_s bound_mb < <(awk -v b="$size" 'BEGIN { mb = b / 1048576; printf "%.2f %d\n", 1 + 0.5 * mb, 512 + 100 * mb }')
  line="$name ($what, $((size / 1024)) KB; bound ${bound_s} s ${bound_mb} MB):"
  for op in decode thumbnail compress; do
    # Guards, not the measure: a regression fails here instead of taking the
    # machine's memory or hanging.
    guard=(timeout 60 prlimit --as=$(((bound_mb + 1536) << 20)))
    if [ $op = decode ]; then
      run "${guard[@]}" "$bin/zur_decode_one" "$file"
    elif [ $op = thumbnail ]; then
      run "${guard[@]}" "$bin/zur_decode_one" --thumbnail "$file"
    else
      printf 'old' > "$scratch/dst.jpg"
      run "${guard[@]}" "$bin/zur_compress_one" "$file" "$scratch/dst.jpg" 50 100
    fi
    line+=" $op ${secs} s ${mb} MB"
    if [ "$expect" = refused ]; then
      [ $code -eq 1 ] || say_bad "$name: $op was not refused: $out"
      within "$secs" "$mb" 0.1 64 "$name: the refusal of its $op"
      [ $op = compress ] && [ "$(cat "$scratch/dst.jpg")" != old ] && say_bad "$name: the destination changed"
    elif [ $op = compress ]; then
      compressed "$name"
      line+=" ($outcome)"
    else
      [ $code -eq 0 ] || say_bad "$name: $op failed: $out"
    fi
    within "$secs" "$mb" "$bound_s" "$bound_mb" "$name: $op"
  done
  echo "$line"
done < "$scratch/shapes/shapes.txt"
rm -rf "$scratch/shapes" "$scratch/dst.jpg"

# Sparse files of 3 GB are read no further than their picture: one that is
# no JPEG by its first bytes, and a photo followed by 3 GB (a motion photo's
# video), kept in place and recompressed into another folder, each within
# 0.2 s and 64 MB.
printf 'no JPEG' > "$scratch/sparse.jpg" && truncate -s 3G "$scratch/sparse.jpg"
cp "$data/photo_640x480.jpg" "$scratch/motion.jpg" && truncate -s 3G "$scratch/motion.jpg"
line="sparse 3 GB files:"
for check in "no JPEG:sparse.jpg:dst.jpg:JPEG error #53" "photo in place:motion.jpg:motion.jpg:It holds data after the picture" \
  "photo elsewhere:motion.jpg:dst.jpg:ok"; do
  IFS=: read -r what src dst expect <<< "$check"
  rm -f "$scratch/dst.jpg"
  run timeout 60 prlimit --as=$((1024 << 20)) "$bin/zur_compress_one" "$scratch/$src" "$scratch/$dst" 50 100
  case $out in *"$expect"*) ;; *) say_bad "sparse $what: $out" ;; esac
  within "$secs" "$mb" 0.2 64 "sparse $what"
  line+=" $what ${secs} s ${mb} MB;"
done
echo "$line"
rm -f "$scratch/sparse.jpg" "$scratch/motion.jpg" "$scratch/dst.jpg"

# Every real photo decodes.
photos=0
while IFS= read -r -d '' f; do
  case $(basename "$f") in empty.jpg | notjpeg.jpg | png.jpg) continue ;; esac
  photos=$((photos + 1))
  "$bin/zur_decode_one" "$f" > "$scratch/out" 2>&1 || say_bad "real photo refused: $f: $(cat "$scratch/out")"
done < <(find "$data" /usr/share/wallpapers -name '*.jpg' -print0 2>/dev/null)
echo "real photos: $photos decoded"

# 108 megapixels: a 5120 x 2880 wallpaper doubled, then scaled by 11/8 and
# cut to 13632 x 7920; without the wallpapers, the 640 x 480 test photo
# doubled four times, scaled by 11/8 and cut to 12000 x 9000.
big=$scratch/photo108.jpg
wallpaper=$(ls /usr/share/wallpapers/*/contents/images/5120x2880.jpg 2>/dev/null | head -n 1)
if [ -n "$wallpaper" ]; then
  djpeg -scale 2/1 "$wallpaper" | cjpeg -quality 95 > "$scratch/a.jpg"
  crop=13632x7920+0+0
else
  cp "$data/photo_640x480.jpg" "$scratch/a.jpg"
  for _ in 1 2 3 4; do djpeg -scale 2/1 "$scratch/a.jpg" | cjpeg -quality 95 > "$scratch/b.jpg" && mv "$scratch/b.jpg" "$scratch/a.jpg"; done
  crop=12000x9000+0+0
fi
djpeg -scale 11/8 "$scratch/a.jpg" | cjpeg -quality 90 > "$scratch/b.jpg" && jpegtran -crop "$crop" -outfile "$big" "$scratch/b.jpg"
rm -f "$scratch/a.jpg" "$scratch/b.jpg"
for variant in baseline progressive arithmetic restart; do
  file=$scratch/$variant.jpg
  case $variant in
    baseline) cp "$big" "$file" ;;
    progressive) jpegtran -progressive -outfile "$file" "$big" ;;
    arithmetic) jpegtran -arithmetic -outfile "$file" "$big" ;;
    restart) jpegtran -restart 1 -outfile "$file" "$big" ;;
  esac
  run "$bin/zur_decode_one" "$file" "$scratch/ours.ppm"
  djpeg -dct float -outfile "$scratch/djpeg.ppm" "$file"
  if [ $code -eq 0 ] && cmp -s "$scratch/ours.ppm" "$scratch/djpeg.ppm"; then
    echo "108 MP $variant ($out, $(($(stat -c %s "$file") / 1024)) KB): as djpeg, ${secs} s ${mb} MB"
  else
    say_bad "108 MP $variant: not as djpeg decodes it: $out"
  fi
  rm -f "$file" "$scratch/ours.ppm" "$scratch/djpeg.ppm"
done

# Real photos beside their bounds: 24 MP (the 5120 x 2880 wallpaper scaled
# by 11/8 and cut to 6000 x 3960), and 200 MP 4:4:4 progressive (the 108 MP
# photo scaled by 11/8 again, at quality 97). Recompressed at ratio 50, the
# smooth 200 MP photo's progressive bytes (2 MB) are too few for the bound
# of their own size, so it is kept; at ratio 0 (22 MB) it is written.
real24=$scratch/photo24.jpg
real200=$scratch/photo200.jpg
if [ -n "$wallpaper" ]; then
  djpeg -scale 11/8 "$wallpaper" | cjpeg -quality 92 > "$scratch/a.jpg" && jpegtran -crop 6000x3960+0+0 -outfile "$real24" "$scratch/a.jpg"
else
  djpeg -scale 11/8 "$big" | cjpeg -quality 92 > "$scratch/a.jpg" && jpegtran -crop 6000x4000+0+0 -outfile "$real24" "$scratch/a.jpg"
fi
djpeg -scale 11/8 "$big" | cjpeg -quality 97 -sample 1x1 -progressive > "$real200"
rm -f "$scratch/a.jpg" "$big"
for file in "$real24" "$real200"; do
  size=$(stat -c %s "$file")
  read -r bound_s bound_mb < <(awk -v b="$size" 'BEGIN { mb = b / 1048576; printf "%.2f %d\n", 1 + 0.5 * mb, 512 + 100 * mb }')
  line="real $(basename "$file" .jpg) ($((size / 1024)) KB; bound ${bound_s} s ${bound_mb} MB):"
  ops=(decode thumbnail compress50)
  # At the highest quality the 200 MP photo's bytes suffice to open it again.
  [ "$file" = "$real200" ] && ops+=(compress0)
  for op in "${ops[@]}"; do
    printf 'old' > "$scratch/dst.jpg"
    case $op in
      decode) run "$bin/zur_decode_one" "$file" && line+=" ${out#ok }," ;;
      thumbnail) run "$bin/zur_decode_one" --thumbnail "$file" ;;
      compress*) run "$bin/zur_compress_one" "$file" "$scratch/dst.jpg" "${op#compress}" 100 ;;
    esac
    line+=" $op ${secs} s ${mb} MB"
    case $op in
      compress*)
        compressed "$(basename "$file") at ratio ${op#compress}"
        line+=" ($outcome)"
        [ $op = compress0 ] && [ "$outcome" != "written, opens again" ] && say_bad "$(basename "$file"): not written at ratio 0"
        ;;
      *) [ $code -eq 0 ] || say_bad "$(basename "$file"): $op failed: $out" ;;
    esac
    within "$secs" "$mb" "$bound_s" "$bound_mb" "$(basename "$file"): $op"
  done
  echo "$line"
  rm -f "$scratch/dst.jpg"
done

summary="hostile files: $shapes shapes within their bounds, $photos real photos and 4 of 108 MP decode"
[ $bad -eq 0 ] && echo "$summary" || echo "hostile files: $bad failures"
exit $((bad > 0))

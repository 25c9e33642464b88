#!/bin/sh
# Regenerates the codec fixtures in this folder from the KDE wallpapers
# (plasma-workspace-wallpapers) with libjpeg-turbo's tools and ImageMagick.
# Run from anywhere; writes next to this script.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
cd "$here"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

src=/usr/share/wallpapers/BytheWater/contents/images/2560x1600.jpg
src2=/usr/share/wallpapers/Autumn/contents/images/2560x1600.jpg

# 4:3 crops of the 16:10 wallpapers.
fit() { /usr/bin/convert "$1" -resize "$2^" -gravity center -extent "$2" "ppm:$3"; }
fit "$src" 640x480 "$tmp/640.ppm"
fit "$src" 160x120 "$tmp/160.ppm"
fit "$src2" 320x240 "$tmp/320.ppm"

cjpeg -quality 85 "$tmp/640.ppm" > photo_640x480.jpg
cjpeg -quality 85 "$tmp/160.ppm" > photo_160x120.jpg
cjpeg -quality 85 -progressive "$tmp/320.ppm" > progressive_320x240.jpg
cjpeg -quality 85 -grayscale "$tmp/320.ppm" > gray_320x240.jpg
/usr/bin/convert "$tmp/160.ppm" -colorspace CMYK -quality 90 cmyk_160x120.jpg

# Cut inside the entropy-coded data: the lower part decodes mid-gray.
head -c 9000 photo_640x480.jpg > truncated.jpg

printf 'This is a text file, not a JPEG.\n' > notjpeg.jpg
/usr/bin/convert "$tmp/160.ppm" png:png.jpg
: > empty.jpg

# Orientation 6 (big-endian EXIF, IFD0 only) spliced in after SOI.
{
  head -c 2 photo_160x120.jpg
  printf '\377\341\000\042Exif\000\000MM\000\052\000\000\000\010\000\001\001\022\000\003\000\000\000\001\000\006\000\000\000\000\000\000'
  tail -c +3 photo_160x120.jpg
} > oriented6.jpg

# sRGB profile from Ghostscript, embedded as APP2 ICC_PROFILE.
/usr/bin/convert photo_160x120.jpg -profile /usr/share/color/icc/ghostscript/srgb.icc -quality 85 icc_srgb.jpg

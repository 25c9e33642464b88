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

# A small RGB display profile of our own (ICC v2: sRGB primaries adapted to
# D50, one gamma 2.2 curve for all three channels), then photo_160x120.jpg
# with that profile spliced in after SOI as one APP2 ICC_PROFILE chunk.
python3 - <<'PY'
import struct

def s15(v):
    return struct.pack(">i", round(v * 65536))

def xyz(x, y, z):
    return b"XYZ " + bytes(4) + s15(x) + s15(y) + s15(z)

def pad(b):
    return b + bytes(-len(b) % 4)

name = b"ZURAvozodoz test RGB\0"
desc = (b"desc" + bytes(4) + struct.pack(">I", len(name)) + name +
        bytes(4) + bytes(4) + bytes(2) + bytes(1) + bytes(67))
curve = b"curv" + bytes(4) + struct.pack(">IH", 1, 0x0233)  # gamma 2.2 in u8Fixed8
tags = [
    (b"desc", desc),
    (b"cprt", b"text" + bytes(4) + b"No copyright, test data\0"),
    (b"wtpt", xyz(0.9642, 1.0, 0.8249)),
    (b"rXYZ", xyz(0.4361, 0.2225, 0.0139)),
    (b"gXYZ", xyz(0.3851, 0.7169, 0.0971)),
    (b"bXYZ", xyz(0.1431, 0.0606, 0.7141)),
    (b"rTRC", curve),
]
table, data = [], b""
offset = 128 + 4 + 12 * (len(tags) + 2)
for sig, body in tags:
    table.append((sig, offset + len(data), len(body)))
    data += pad(body)
curve_entry = [t for t in table if t[0] == b"rTRC"][0]
table += [(b"gTRC", curve_entry[1], curve_entry[2]), (b"bTRC", curve_entry[1], curve_entry[2])]
body = struct.pack(">I", len(table)) + b"".join(struct.pack(">4sII", *t) for t in table) + data
size = 128 + len(body)
header = (struct.pack(">I", size) + bytes(4) + bytes([2, 0x10, 0, 0]) + b"mntr" + b"RGB " + b"XYZ " +
          struct.pack(">6H", 2026, 1, 1, 0, 0, 0) + b"acsp" + bytes(4) + bytes(4) + bytes(4) + bytes(4) +
          bytes(8) + bytes(4) + s15(0.9642) + s15(1.0) + s15(0.8249) + bytes(4) + bytes(16) + bytes(28))
assert len(header) == 128
profile = header + body
open("rgb_profile.icc", "wb").write(profile)

photo = open("photo_160x120.jpg", "rb").read()
payload = b"ICC_PROFILE\0" + bytes([1, 1]) + profile
segment = b"\xff\xe2" + struct.pack(">H", len(payload) + 2) + payload
open("icc_rgb.jpg", "wb").write(photo[:2] + segment + photo[2:])
PY

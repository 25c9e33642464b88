#!/usr/bin/env python3
"""Regenerates the seed corpus in fuzz/corpus/ from the KDE wallpapers
(plasma-workspace-wallpapers) with cjpeg, djpeg and ImageMagick, plus files
crafted byte by byte to hit the decoder's limits and the metadata parsers.

Run from anywhere; rewrites its own files in fuzz/corpus/jpeg, ini and
metadata, leaving the seeds kept from fuzzing runs alone. Keep every
seed small: libFuzzer mutates within -max_len, and the folder ships with the
repository."""

import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
JPEG = os.path.join(HERE, "corpus", "jpeg")
INI = os.path.join(HERE, "corpus", "ini")
META = os.path.join(HERE, "corpus", "metadata")
SRC = "/usr/share/wallpapers/Autumn/contents/images/640x480.jpg"
SRC2 = "/usr/share/wallpapers/BytheWater/contents/images/640x480.jpg"
ICC = os.path.join(HERE, "..", "tests", "data", "rgb_profile.icc")  # our own, made by make_fixtures.sh


def run(*args, stdin=None):
    return subprocess.run(args, input=stdin, stdout=subprocess.PIPE, check=True).stdout


def ppm(src, size):
    return run("convert", src, "-resize", size + "^", "-gravity", "center", "-extent", size, "ppm:-")


def cjpeg(image, *switches):
    return run("cjpeg", *switches, stdin=image)


def segments(data):
    """Splits a JPEG into (marker, whole segment bytes) up to and including
    the first SOS; the rest (entropy data and later markers) is returned as
    one tail."""
    assert data[:2] == b"\xff\xd8"
    out, pos = [], 2
    while True:
        marker = data[pos + 1]
        length = struct.unpack(">H", data[pos + 2:pos + 4])[0]
        out.append((marker, data[pos:pos + 2 + length]))
        pos += 2 + length
        if marker == 0xDA:
            return out, data[pos:]


def split_scans(data):
    """Header segments before the first SOS, then a list of scans, each the
    SOS segment (plus any DHT before it) followed by its entropy data."""
    head, tail = segments(data)
    header = b"".join(seg for m, seg in head[:-1])
    scans, current, pos = [], bytearray(head[-1][1]), 0
    while pos < len(tail):
        b = tail[pos]
        if b == 0xFF and pos + 1 < len(tail) and tail[pos + 1] not in (0x00,) and not 0xD0 <= tail[pos + 1] <= 0xD7:
            marker = tail[pos + 1]
            if marker == 0xD9:
                break
            length = struct.unpack(">H", tail[pos + 2:pos + 4])[0]
            seg = tail[pos:pos + 2 + length]
            if marker == 0xDA:
                scans.append(bytes(current))
                current = bytearray(seg)
            else:
                current += seg  # tables between scans travel with the next scan
            pos += 2 + length
        else:
            current.append(b)
            pos += 1
    scans.append(bytes(current))
    return header, scans


def with_size(data, width, height):
    """The same file with the frame header claiming another size."""
    head, tail = segments(data)
    out = bytearray(b"\xff\xd8")
    for marker, seg in head:
        if marker in (0xC0, 0xC1, 0xC2):
            seg = seg[:5] + struct.pack(">HH", height, width) + seg[9:]
        out += seg
    return bytes(out + tail)


def app(n, payload):
    return bytes([0xFF, 0xE0 + n]) + struct.pack(">H", len(payload) + 2) + payload


def after_soi(data, *segs):
    return data[:2] + b"".join(segs) + data[2:]


def exif(byte_order, entries, ifd_offset=8):
    """APP1 EXIF payload with IFD0 holding (tag, type, count, value) entries;
    the IFD always follows the header, whatever offset the header claims."""
    e = "<" if byte_order == b"II" else ">"
    body = byte_order + struct.pack(e + "HI", 42, ifd_offset)
    body += struct.pack(e + "H", len(entries))
    for tag, typ, count, value in entries:
        if typ == 3:
            body += struct.pack(e + "HHIHH", tag, typ, count, value, 0)
        else:
            body += struct.pack(e + "HHII", tag, typ, count, value)
    body += struct.pack(e + "I", 0)
    return b"Exif\0\0" + body


def icc_chunks(profile, count=None, first=1):
    size = (len(profile) + 2) // 3 or 1
    parts = [profile[i:i + size] for i in range(0, len(profile), size)] or [b""]
    total = count if count is not None else len(parts)
    return [app(2, b"ICC_PROFILE\0" + bytes([first + i, total]) + p) for i, p in enumerate(parts)]


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def jpeg_corpus():
    img = ppm(SRC, "48x32")
    odd = ppm(SRC2, "33x17")
    base = cjpeg(img, "-quality", "75")
    write(JPEG, "photo_48x32.jpg", base)
    write(JPEG, "progressive_48x32.jpg", cjpeg(img, "-quality", "75", "-progressive"))
    write(JPEG, "gray_48x32.jpg", cjpeg(img, "-quality", "75", "-grayscale"))
    write(JPEG, "gray_progressive_48x32.jpg", cjpeg(img, "-quality", "75", "-grayscale", "-progressive"))
    write(JPEG, "odd_444_33x17.jpg", cjpeg(odd, "-quality", "90", "-sample", "1x1,1x1,1x1"))
    write(JPEG, "odd_422_33x17.jpg", cjpeg(odd, "-quality", "60", "-sample", "2x1,1x1,1x1"))
    write(JPEG, "sample_41_33x17.jpg", cjpeg(odd, "-quality", "50", "-sample", "4x1,1x1,1x1"))
    write(JPEG, "restart_48x32.jpg", cjpeg(img, "-quality", "75", "-restart", "1B"))
    write(JPEG, "arithmetic_48x32.jpg", cjpeg(img, "-quality", "75", "-arithmetic"))
    write(JPEG, "arithmetic_progressive_48x32.jpg", cjpeg(img, "-quality", "75", "-arithmetic", "-progressive"))
    write(JPEG, "optimized_q100_33x17.jpg", cjpeg(odd, "-quality", "100", "-optimize"))
    write(JPEG, "rgb_33x17.jpg", cjpeg(odd, "-quality", "80", "-rgb"))
    write(JPEG, "cmyk_33x17.jpg", run("convert", "ppm:-", "-colorspace", "CMYK", "-quality", "70", "jpeg:-", stdin=odd))
    write(JPEG, "truncated_48x32.jpg", base[: len(base) * 2 // 3])
    write(JPEG, "header_only_48x32.jpg", base[: len(base) - len(segments(base)[1])])

    # Metadata the recompression carries over, well and badly formed.
    write(JPEG, "exif_le_orient8.jpg", after_soi(base, app(1, exif(b"II", [(0x0112, 3, 1, 8)]))))
    write(JPEG, "exif_be_orient3.jpg", after_soi(base, app(1, exif(b"MM", [(0x0112, 3, 1, 3)]))))
    write(JPEG, "exif_bad_offset.jpg", after_soi(base, app(1, exif(b"II", [(0x0112, 3, 1, 6)], ifd_offset=0xFFFFFFF0))))
    write(JPEG, "exif_many_entries.jpg",
          after_soi(base, app(1, exif(b"MM", [(0x0100 + i, 4, 1, i) for i in range(40)] + [(0x0112, 3, 1, 9)]))))
    write(JPEG, "exif_truncated.jpg", after_soi(base, app(1, exif(b"II", [(0x0112, 3, 1, 5)])[:17])))
    profile = open(ICC, "rb").read() if os.path.exists(ICC) else b""
    if profile:
        # The seed stays small: only the start of a real profile, split in
        # three chunks, and broken chunk sets around it.
        small = profile[:128]
        write(JPEG, "icc_three_chunks.jpg", after_soi(base, *icc_chunks(small)))
        write(JPEG, "icc_chunk_missing.jpg", after_soi(base, *icc_chunks(small)[:2]))
        write(JPEG, "icc_bad_count.jpg", after_soi(base, *icc_chunks(small, count=0)))
        write(JPEG, "icc_seq_zero.jpg", after_soi(base, *icc_chunks(small, first=0)))
        write(JPEG, "icc_duplicate.jpg", after_soi(base, *(icc_chunks(small) + icc_chunks(small)[:1])))

    # Limits. A header that asks for 65500 x 65500 pixels.
    write(JPEG, "limit_65500x65500.jpg", with_size(base, 65500, 65500))
    # A few hundred bytes that ask for 20000 x 20000 pixels (1.2 GB of RGB):
    # truncated data decodes without error, so only a size check stops it.
    tiny = cjpeg(ppm(SRC, "16x16"), "-quality", "10")
    write(JPEG, "limit_tiny_20000x20000.jpg", with_size(tiny, 20000, 20000)[:400])
    # 1000 scans: a uniform gray 4096 x 4096 progressive picture whose AC
    # scans are mere end-of-band runs, so each repeat is a few bytes but
    # walks all 262144 blocks.
    gray = run("convert", "-size", "4096x4096", "xc:gray50", "pgm:-")
    prog = cjpeg(gray, "-quality", "75", "-progressive", "-grayscale")
    header, scans = split_scans(prog)
    runs = [s for s in scans[1:] if len(s) < 64]  # the DC scans cost a bit per block
    repeated = scans[0] + b"".join(runs[i % len(runs)] for i in range(999))
    write(JPEG, "limit_1000_scans_4096.jpg", b"\xff\xd8" + header + repeated + b"\xff\xd9")

    # Odd structure.
    write(JPEG, "soi_only.jpg", b"\xff\xd8")
    write(JPEG, "soi_eoi.jpg", b"\xff\xd8\xff\xd9")
    write(JPEG, "zero_width.jpg", with_size(base, 0, 32))
    write(JPEG, "not_jpeg.txt.jpg", b"This is a text file, not a JPEG.\n")


def metadata_corpus():
    """Inputs of fuzz_metadata: an APP1 payload, then APP2 payloads, each
    introduced by FF E2 (the marker bytes, no length)."""
    sep = b"\xff\xe2"
    strip = lambda seg: seg[4:]  # marker and length
    profile = open(ICC, "rb").read() if os.path.exists(ICC) else b""
    write(META, "exif_le_6.bin", exif(b"II", [(0x0112, 3, 1, 6)]))
    write(META, "exif_be_8_many.bin", exif(b"MM", [(0x0100 + i, 4, 1, i) for i in range(12)] + [(0x0112, 3, 1, 8)]))
    write(META, "exif_bad_offset.bin", exif(b"II", [(0x0112, 3, 1, 3)], ifd_offset=0xFFFFFFF0))
    if profile:
        chunks = [strip(c) for c in icc_chunks(profile[:600])]
        write(META, "icc_three.bin", b"" + sep + sep.join(chunks))
        write(META, "icc_reversed.bin", exif(b"MM", [(0x0112, 3, 1, 2)]) + sep + sep.join(reversed(chunks)))
        write(META, "icc_missing.bin", sep + sep.join(chunks[:2]))


def ini_corpus():
    crlf = lambda *lines: "".join(l + "\r\n" for l in lines).encode()
    write(INI, "first_start.ini", crlf("[ZurAvozodoz]", "OutPath=/home/user/out/", "CompressPre=75", "ResizePre=100"))
    write(INI, "empty.ini", b"")
    write(INI, "lower_case.ini", crlf("[zuravozodoz]", "compresspre=  80", "resizepre=-5", "outpath=\"/tmp/a b/\""))
    write(INI, "other_sections.ini",
          crlf("; comment", "[Other]", "CompressPre=1", "", "[ZurAvozodoz]", "ResizePre = 0x20 ", "OutPath=",
               "[Tail]", "k=v"))
    write(INI, "lf_only.ini", b"[ZurAvozodoz]\nCompressPre=$FF\nResizePre=+12\n")
    write(INI, "no_final_newline.ini", b"[ZurAvozodoz]\r\nCompressPre=2147483648")
    write(INI, "no_bracket.ini", crlf("[ZurAvozodoz", "CompressPre=1", "[ZurAvozodoz]x", "ResizePre=2"))
    write(INI, "nul_bytes.ini", b"[ZurAvozodoz]\r\nCompress\0Pre=1\r\nResizePre=5\0 6\r\n")
    write(INI, "chinese_gbk_path.ini", crlf("[ZurAvozodoz]").replace(b"\r\n", b"\r\nOutPath=D:\\\xd5\xd5\xc6\xac\\\r\n", 1))
    write(INI, "duplicates.ini", crlf("[ZurAvozodoz]", "CompressPre=1", "CompressPre=2", "[ZURAVOZODOZ]", "CompressPre=3"))
    write(INI, "long_value.ini", b"[ZurAvozodoz]\r\nOutPath=" + b"a" * 2100 + b"\r\n")
    write(INI, "cr_only.ini", b"[ZurAvozodoz]\rCompressPre=9\rResizePre=8\r")
    write(INI, "binary.ini", bytes(range(256)))
    # Shapes a fuzzing run found worth keeping: a byte order mark alone, a
    # lone CR inside a key line, a key line that starts with CR, and the
    # same key again further down.
    write(INI, "bom_only.ini", b"\xef\xbb\xbf")
    write(INI, "lone_cr_in_key_line.ini", b"[ZurAvozodoz]\r\nCompressPre=1\r[ZurAvozodoz]\r\nCompress\nPr\re=")
    write(INI, "cr_before_key.ini", b"[ZurAvozodoz]\r\n\rCompressPre=3\n[\rZURAVOZODOZ]\r\nCompressPre=4\r\n")
    write(INI, "same_line_later.ini", crlf("[ZURAVOZODOZ]", "CompressPre=3", "Z]", "CompressPre=3"))


def main():
    # Seeds kept from fuzzing runs (named by their hash) stay; ours are
    # rewritten in place.
    for folder in (JPEG, INI, META):
        os.makedirs(folder, exist_ok=True)
    jpeg_corpus()
    ini_corpus()
    metadata_corpus()
    total = sum(os.path.getsize(os.path.join(d, n)) for d in (JPEG, INI, META) for n in os.listdir(d))
    print(f"corpus: {total} bytes")


if __name__ == "__main__":
    sys.exit(main())

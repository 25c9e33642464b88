// The bounds every JPEG decoder of the pipeline puts on its input, so that a
// hostile file costs no more work than a real photo of its size: the limits
// are checked on the header, before libjpeg or the caller allocates anything
// picture-sized, and the metadata segments are read in constant time each.
//
// Any decoder over libjpeg keeps a DecodeBounds beside its decompressor (in
// its state struct, constructed before setjmp) and calls
//   1. ArmDecompressor right after jpeg_create_decompress, and before it
//      sets a source, with the whole file's bytes;
//   2. CheckDecodeHeader right after jpeg_read_header.
// CheckDecodeHeader throws ImagingError; call it from the function that owns
// the setjmp, never from a libjpeg callback. The marker processors installed
// by ArmDecompressor never throw. They leave by libjpeg's error exit only
// where the source's fill_input_buffer does (a pipeline's byte stream when
// its reader is cancelled or it holds no bytes at all; jpeg_mem_src never),
// and then hold nothing that needs destroying: a segment is copied only
// from bytes in memory, and skipped otherwise.
//
// Internal to the image pipeline; needs jpeglib.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "imaging/Imaging.h"

// Cap on libjpeg's own working memory per decode (a progressive or
// multi-scan file keeps all coefficients: 3 to 6 bytes per pixel). A file
// that needs more fails with libjpeg's error instead of exhausting memory.
constexpr uint64_t kMaxDecoderMemory = 1ULL << 30;

// Largest number of scans a file may hold (libjpeg's simple progression
// writes 10, the most elaborate scripts a few dozen). Counted in the bytes
// before decoding, so that no scan is decoded in vain.
constexpr int kMaxProgressiveScans = 100;

// Compressed data against the size the header claims. Up to
// kMaxShortDataPixels (a 48 MB bitmap, a fraction of a second of work) any
// data decodes as libjpeg decodes it, the part it did not reach mid-gray,
// so a truncated photo of usual size still shows. Above, the bytes after the
// first scan header must hold at least the fewest bits that any complete
// picture of that frame and coding mode takes, counted per 8 x 8 block of
// the frame's components (4:2:0 has 1.5 blocks per 64 pixels, gray 1):
//  - Huffman, sequential: every block codes a DC symbol and at least one AC
//    symbol (end of block), each at least 1 bit: 2 bits per block, 1 byte
//    per 171 pixels at 4:2:0. cjpeg -optimize at quality 1 of smooth
//    wallpapers takes 2.02, our own quality-1 output 5.35.
//  - Huffman, progressive: the first DC scan codes one symbol per block; AC
//    scans may cost almost nothing through end-of-band runs: 1 bit per
//    block. libjpeg's own progression at quality 1 takes 2.01 (its DC
//    refinement scan alone costs 1 bit).
//  - Arithmetic coding has no such floor (an adaptive coder codes a
//    near-certain decision in a sliver of a bit): the floor is what photos
//    take. The smoothest wallpapers, scaled up to 59 MP, take 1.4 bits per
//    block or more at quality 25 (0.65 at quality 10, 0.06 at quality 1):
//    a floor of 1 bit passes arithmetic-coded photos at any quality worth
//    keeping, and no camera writes arithmetic coding at all. A looser floor
//    would let 100 KB claim 70 MP and cost over a second.
// A hostile header over little data then costs no more than a real photo of
// the same byte count: at most 171 pixels per byte for Huffman 4:2:0 and 341
// for progressive or arithmetic coding (256 and 512 for gray).
constexpr uint64_t kMaxShortDataPixels = 16'000'000ULL;
constexpr uint64_t kMinBitsPerBlockSequential = 2;
constexpr uint64_t kMinBitsPerBlockProgressive = 1;
constexpr uint64_t kMinBitsPerBlockArithmetic = 1;

// Largest number of marker segments a file may hold before its first scan.
// A photo's header holds a few dozen: JFIF, EXIF, XMP, tables, up to 255
// ICC chunks (the most the chunk numbering allows) and extended XMP in 64 KB
// pieces. 1000 leaves room for a full ICC set beside some 45 MB of extended
// XMP; more is a crafted file, refused after a walk over the bytes and
// before libjpeg reads any of it.
constexpr size_t kMaxHeaderSegments = 1000;

// What the marker walk found in the whole file, before libjpeg reads it.
struct JpegCensus {
  bool taken = false;         // false when the bytes were not at hand (a stream)
  size_t headerSegments = 0;  // marker segments before the first SOS
  int scans = 0;              // SOS markers outside entropy-coded data, up to EOI
  size_t dataBytes = 0;       // bytes after the first SOS segment (0 without one)
};

// Counts segments and scans the way libjpeg's marker reader finds them
// (markers are FF xx outside segments; in entropy-coded data FF 00 and RSTn
// are not markers). One pass, no allocation.
JpegCensus TakeJpegCensus(const uint8_t* data, size_t size);

// The segments CompressFile carries over, as the marker processors found
// them: the first APP1 that is EXIF, and the APP2 ICC chunks.
struct KeptSegments {
  std::vector<uint8_t> exif;                  // payload of the first EXIF APP1, empty when none
  std::vector<std::vector<uint8_t>> iccChunks;  // payloads of the "ICC_PROFILE" APP2 chunks
  bool iccBroken = false;                     // more chunks than a profile can have
  bool outOfMemory = false;                   // a kept segment could not be stored
};

struct DecodeBounds {
  JpegCensus census;
  // Armed without the file's bytes: our own encoder's output, still
  // arriving, which needs no census and no data floor.
  bool ownBytes = false;
  bool keepMetadata = false;
  KeptSegments kept;
  // Warnings of damaged data libjpeg gave while decoding (data cut short,
  // corrupt entropy-coded data, a lost restart marker, extraneous bytes).
  // Warnings about a header that does not affect the pixels (an unknown JFIF
  // version or Adobe transform) do not count.
  int dataWarnings = 0;
};

// Sets libjpeg's working-memory cap, points cinfo.client_data at bounds
// (decoders leave it alone), makes the error manager's emit_message count
// bounds.dataWarnings (and show nothing), takes the census of data[0, size) and
// installs the constant-time processors for COM and APP1..APP13, APP15
// (APP0 and APP14 keep libjpeg's own, which read JFIF and Adobe's colour
// transform in constant time). With keepMetadata the processors keep what
// KeptSegments holds; otherwise they skip every segment. Does not set a
// source: the caller does (jpeg_mem_src over the same bytes, or a stream).
// Without data (null) the bytes are our own encoder's: no census is taken and
// CheckDecodeHeader holds them to the pixel limit only.
void ArmDecompressor(jpeg_decompress_struct& cinfo, DecodeBounds& bounds, const uint8_t* data, size_t size,
                     bool keepMetadata);

// After jpeg_read_header: refuses, with ImagingError, a header above
// kMaxDecodePixels ("Image too large: W x H pixels"), too many header
// segments or scans, compressed data too short for the frame ("JPEG data
// too short for W x H pixels"), and a kept segment that could not be stored.
// Without a census (ArmDecompressor given no bytes: a stream whose writer
// bounds it) only the pixel limit applies.
// From here on the processors keep nothing: later segments are no part of
// the photo's metadata.
void CheckDecodeHeader(const jpeg_decompress_struct& cinfo, DecodeBounds& bounds);

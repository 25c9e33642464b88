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
#include <string>
#include <vector>

#include <jpeglib.h>

#include "imaging/Imaging.h"

// Largest number of scans a file may hold (libjpeg's simple progression
// writes 10, the most elaborate scripts a few dozen). Counted in the bytes
// before decoding, so that no scan is decoded in vain.
constexpr int kMaxProgressiveScans = 100;

// The work a file may cost, by its size: a photo of n MB (its bytes up to
// the end of its picture) is decoded, recompressed or refused within
// kBoundSeconds + n * kBoundSecondsPerMB and kBoundMemory + n *
// kBoundMemoryPerMB. A real 24 MP photo of 3 MB costs about 0.1 s and 80 MB,
// a real 200 MP progressive one of 60 MB a few seconds and 2 GB: far inside.
// Anything the header would cost beyond it is refused before decoding
// ("JPEG data too short for W x H pixels"); below it, data that ends early
// decodes as libjpeg decodes it, the part it did not reach mid-gray.
constexpr double kBoundSeconds = 1.0;
constexpr double kBoundSecondsPerMB = 0.5;
constexpr uint64_t kBoundMemory = 512ULL << 20;
constexpr uint64_t kBoundMemoryPerMB = 100;  // bytes of memory per byte of file

// The work of a frame, estimated from its header and the census, in the
// dearest use the pipeline makes of it (a recompression: decode, stretch and
// encode at full size, or a whole-picture decode into a bitmap). The costs
// per unit are a single core's, measured on scripts/hardening.sh's shapes
// with a margin, so that a slower machine still keeps to the bound:
//  - every pixel is dequantised, transformed, upsampled and converted,
//    then stretched and encoded again (or stored in a 3-byte bitmap);
//  - every scan walks every block of its components: an AC refinement scan
//    over the full band visits all 63 coefficients of a block even when an
//    end-of-band run codes a whole row of blocks in a few bits, so a file
//    of ~100 such scans costs far more per block than its data suggests;
//    an arithmetic decoder whose data ran out goes on decoding the zeros
//    it is fed, up to 63 coefficients a block;
//  - every byte of data is entropy-decoded.
// Memory: a file of more than one scan keeps all its coefficients (128
// bytes per block, MCU-padded), the output 3 bytes per pixel (a bitmap, or
// a progressive re-encode's own coefficients), the bytes themselves and a
// re-encode of them (up to 3 times as many at quality 100).
// Measured (one run, 15 cores): 2.5 ns per pixel to decode a baseline
// frame, 5.5 progressive, 13 to recompress a progressive one (whose output
// is progressive too); 44 ns per block for an AC refinement scan over the
// full band, 400 for arithmetic decoding without data.
constexpr double kSecondsPerPixel = 12e-9;
constexpr double kSecondsPerPixelMultiScan = 20e-9;
constexpr double kSecondsPerBlockScan = 10e-9;
constexpr double kSecondsPerBlockRefinement = 80e-9;  // per block and full band
constexpr double kSecondsPerArithmeticBlockScan = 400e-9;
constexpr double kSecondsPerDataByte = 20e-9;
constexpr uint64_t kFixedMemory = 48ULL << 20;

struct FrameWork {
  uint64_t pixels = 0;
  uint64_t blocks = 0;             // 8 x 8 blocks of all components, MCU-padded
  bool multiScan = false;          // coefficients kept whole
  bool arithmetic = false;         // arithmetic coding
  uint64_t blockScans = 0;         // blocks decoded over all scans (at least every block once)
  uint64_t refinedBlocks = 0;      // blocks of AC refinement scans, in full bands (63 positions)
  uint64_t fileBytes = 0;          // the picture's bytes
};
struct WorkCost {
  double seconds = 0;
  uint64_t memory = 0;
};
// The bound for a file of that many bytes.
WorkCost BoundForFile(uint64_t fileBytes);
// What the frame is estimated to cost.
WorkCost EstimatedWork(const FrameWork& work);
// Whether the estimate keeps within the file's bound.
bool WithinBound(const FrameWork& work);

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
  size_t pictureBytes = 0;    // bytes up to and with EOI (all of them without one)
  // How many scans name each component identifier, and the coefficient
  // positions of their AC refinement bands, so that the work of a scan is
  // counted over the blocks of its own components.
  uint16_t componentScans[256] = {};
  uint32_t componentRefinedBand[256] = {};
};

// The marker walk, resumable over bytes that arrive in pieces: it finds
// segments, scans and the end of the picture the way libjpeg's marker
// reader does (markers are FF xx outside segments; in entropy-coded data
// FF 00 and RSTn are not markers; EOI ends the picture). Allocation-free.
class JpegWalk {
 public:
  // Walks data[0, available), the same bytes as before and more; final:
  // no more will come. True once the walk is over (EOI reached, or final).
  bool Advance(const uint8_t* data, size_t available, bool final);
  // Where the picture ends: just past EOI, 0 until the walk found it.
  size_t PictureEnd() const { return end_; }
  const JpegCensus& Census() const { return census_; }

 private:
  JpegCensus census_;
  size_t pos_ = 2;
  size_t end_ = 0;
  bool inHeader_ = true;
  bool entropyCoded_ = false;
  bool over_ = false;
};

// The walk over bytes held whole.
JpegCensus TakeJpegCensus(const uint8_t* data, size_t size);

// Bytes after the end of the picture that are no data but padding: up to
// this many 00 or FF bytes, which some writers leave behind. Anything else
// (a motion photo's video, a second picture, more padding) is data after
// the picture, which an in-place recompression would drop.
constexpr size_t kMaxTrailingPadding = 64;
// Whether `tail`, the first min(trailing, kMaxTrailingPadding + 1) bytes
// after the picture of a file with `trailing` bytes after it, is padding.
bool TrailingPadding(const uint8_t* tail, size_t tailSize, uint64_t trailing);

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
  // arriving, which needs no census and no work bound.
  bool ownBytes = false;
  bool keepMetadata = false;
  KeptSegments kept;
  // Warnings of damaged data libjpeg gave while decoding (data cut short,
  // corrupt entropy-coded data, a lost restart marker, extraneous bytes).
  // Warnings about a header that does not affect the pixels (an unknown JFIF
  // version or Adobe transform) do not count.
  int dataWarnings = 0;
};

// Sets libjpeg's working-memory cap (the bound of the file's bytes; of
// none for our own bytes), points cinfo.client_data at bounds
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
// segments or scans, a frame whose work exceeds the bound of the file's
// bytes ("JPEG data too short for W x H pixels"), and a kept segment that
// could not be stored.
// Without a census (ArmDecompressor given no bytes: a stream whose writer
// bounds it) only the pixel limit applies.
// From here on the processors keep nothing: later segments are no part of
// the photo's metadata.
void CheckDecodeHeader(const jpeg_decompress_struct& cinfo, DecodeBounds& bounds);

// A frame as libjpeg lays it out, which the work estimate needs beside the
// census: the same for the decoder of a file (after jpeg_read_header) and
// for the encoder that writes it (after jpeg_start_compress), so that bytes
// still to be written are estimated as they will be when opened.
struct FrameLayout {
  uint32_t width = 0, height = 0;
  int components = 0;
  uint8_t componentId[MAX_COMPONENTS] = {};
  uint64_t componentBlocks[MAX_COMPONENTS] = {};  // MCU-padded, as the coefficient buffers hold them
  bool multiScan = false;                         // coefficients kept whole
  bool arithmetic = false;
};
FrameLayout FrameLayoutOf(const jpeg_decompress_struct& cinfo);
FrameLayout FrameLayoutOf(const jpeg_compress_struct& cinfo);

// The work estimate's view of a frame and of its file's census.
FrameWork FrameWorkOf(const FrameLayout& layout, const JpegCensus& census);
FrameWork FrameWorkOf(const jpeg_decompress_struct& cinfo, const JpegCensus& census);

// Why a file would be refused after its header, by the rules
// CheckDecodeHeader holds every opened file to (in its order); kept here
// once, so that CompressFile holds the bytes it writes to them too. Without
// a census (a stream whose writer bounds it) only the pixel limit applies.
enum class HeaderRefusal { None, TooLarge, TooManySegments, TooManyScans, TooShort };
HeaderRefusal RefusalOf(const JpegCensus& census, const FrameWork& work);
// The decoder's message for a refusal ("JPEG data too short for W x H
// pixels"); empty for None.
std::string RefusalMessage(HeaderRefusal refusal, const JpegCensus& census, uint32_t width, uint32_t height);
// The message the decoder would refuse bytes an encoder wrote with when
// they are opened, empty when it would not: their census (a walk over
// them, about as fast as memchr), the frame as the encoder laid it out.
// Nothing is decoded.
std::string RefusalOfEncoded(const uint8_t* data, size_t size, const FrameLayout& layout);

// After jpeg_start_decompress, which has read every scan of a multi-scan
// file: a progressive file whose scans left a coefficient of a component
// incomplete (libjpeg's coef_bits: never sent, or a refinement missing), as
// a file cut at a scan boundary with an EOI added leaves it, counts as
// damaged data (bounds.dataWarnings), although libjpeg warned of nothing;
// so does a sequential file of several scans none of which names one of its
// components (by the census; our own bytes have none).
void NoteMissingScans(const jpeg_decompress_struct& cinfo, DecodeBounds& bounds);

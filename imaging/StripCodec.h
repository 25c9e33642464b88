// The previews' encode and decode spread over cores: the picture is cut
// into strips of whole MCU rows, each strip encoded as a JPEG of its own
// with one MCU row of overlap above and below, and decoded keeping only its
// own rows. Internal to the image pipeline.
//
// Why the pixels and the byte count are EncodeJpeg's and DecodeJpegBytes':
// the encoder (4:2:0, no smoothing) makes each MCU row's coefficients from
// that row's 16 picture rows alone, so a strip that starts on an MCU-row
// boundary has the whole picture's coefficients for its rows (the last
// strip ends where the picture ends, with the same edge padding). Each
// strip's encoder also Huffman-codes its own rows as the whole picture's one
// scan codes them, the DC predictions continuing from the overlap row
// above; their bits placed one after another, with the 0x00 after each 0xFF
// byte, are the scan of EncodeJpeg's stream, so nothing is coded serially.
// A decode's pixels depend on the coefficients alone; fancy upsampling looks
// one chroma row across a strip's edge, which the overlap row provides.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "imaging/Imaging.h"

struct StripCoding {
  // EncodeJpeg(source, quality, false)'s byte count, and, with keepStream,
  // those bytes.
  size_t exactBytes = 0;
  JpegBytes exactStream;
  // DecodeJpegBytes of that stream.
  Bitmap decoded;
};

// Encodes and decodes source in up to `threads` strips on as many threads
// (1: one after another on the calling thread). source is a 3-channel
// picture; an empty one gives zero bytes and an empty picture. Throws
// ImagingError (out of memory).
StripCoding EncodeDecodeInStrips(const Bitmap& source, uint8_t quality, int threads, bool keepStream = false);
// The same for source stretched to percentage (1..99; 100: not stretched)
// as StretchBitmap stretches it to ScaledLength of each side, each strip
// stretching its own rows. A stretch to nothing gives zero bytes and an
// empty picture.
StripCoding StretchEncodeDecodeInStrips(const Bitmap& source, int percentage, uint8_t quality, int threads,
                                        bool keepStream = false);

// Both previews of one update: source coded in strips, then, with resize,
// its decoded picture stretched to percentage and coded in strips, on the
// same threads: a resize strip starts once the compressed strips holding
// the rows it reads are done. A failure is in the result, the compression's
// first (then nothing of the resize is made).
struct StripPreviews {
  StripCoding compressed;
  std::exception_ptr compressError;
  StripCoding resized;
  std::exception_ptr resizeError;
};
StripPreviews CodePreviewsInStrips(const Bitmap& source, bool resize, int percentage, uint8_t quality,
                                   int threads);

class Pipeline;
class RowStream;

// The same as stages of a pipeline, coding the picture of `in` (held whole)
// as its rows are published: a compression strip starts once the rows it
// encodes are there, so the previews of a photo are made while the photo is
// still being decoded. Adds `threads` compression strip stages, then as
// many resize strip stages (none without resize); a strip stage that fails
// fails the pipeline at its own stage, the earliest strip's error first, a
// compression strip's before any resize strip's.
class StripPreviewStages {
 public:
  StripPreviewStages(Pipeline& pipeline, RowStream& in, bool resize, int percentage, uint8_t quality, int threads);
  ~StripPreviewStages();
  StripPreviewStages(const StripPreviewStages&) = delete;
  StripPreviewStages& operator=(const StripPreviewStages&) = delete;

  // The stage numbers: the compression strips are [FirstStage,
  // FirstResizeStage), the resize strips [FirstResizeStage, EndStage).
  int FirstStage() const;
  int FirstResizeStage() const;
  int EndStage() const;
  // After a run in which no strip stage failed. False when the picture was
  // empty, or its resize preview stretches to nothing: then nothing was
  // coded, and the caller makes these previews another way.
  bool Coded() const;
  // The previews put together; a failure (memory) is in the result.
  StripPreviews Finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

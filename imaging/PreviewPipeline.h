// The preview frame's work for one update as one streamed pipeline: the
// loaded photo's decode, the compression preview (encode, decode) and the
// resize preview (stretch, encode, decode), each stage on a thread of its
// own while the caller waits. The same codec calls with the same settings as
// EncodeJpeg, DecodeJpegBytes and StretchBitmap one after another, so the
// bytes counted and the pixels shown are theirs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>

#include "imaging/Imaging.h"

struct PreviewRequest {
  // Where the compression preview starts: the photo file, decoded first
  // (photoPath), or a picture already shown (source). Neither: no
  // compression preview.
  const std::filesystem::path* photoPath = nullptr;
  const Bitmap* source = nullptr;
  // The resize preview: after the compression preview, from its picture;
  // without one, from resizeSource.
  bool resize = false;
  const Bitmap* resizeSource = nullptr;
  uint8_t quality = 0;
  int percentage = 100;
};

// The steps in their order; each result holds only when every step before
// it succeeded (FailedStep tells how far the update went).
enum class PreviewStep { Photo, CompressEncode, CompressDecode, ResizeEncode, ResizeDecode, None };

struct PreviewResult {
  Bitmap photo;                // the decoded photo file
  size_t compressedBytes = 0;  // the compression preview's encoded size
  Bitmap compressed;           // ... decoded
  size_t resizedBytes = 0;     // the resize preview's encoded size
  Bitmap resized;              // ... decoded
  PreviewStep failed = PreviewStep::None;
  std::exception_ptr error;    // the failure of that step
  bool Reached(PreviewStep step) const { return failed > step; }
};

// Never throws; a failure is in the result.
PreviewResult RunPreviewPipeline(const PreviewRequest& request);

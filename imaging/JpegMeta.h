// Internal to the image pipeline: the few pieces of source metadata that a
// recompressed photo carries over (orientation and an RGB colour profile).
#pragma once

#include "imaging/Imaging.h"

struct JpegMetadata {
  int orientation = 1;             // EXIF Orientation, 1 when absent or unreadable
  std::vector<uint8_t> iccProfile; // whole ICC profile when it describes RGB, else empty
};

// DecodeJpegFile that also reports the metadata worth keeping.
Bitmap DecodeJpegFileWithMetadata(const std::filesystem::path& path, bool* progressive,
                                  JpegMetadata* metadata);

// EncodeJpeg that also writes a minimal EXIF segment holding only the
// orientation (when it is not 1) and the ICC profile (when not empty). With
// default metadata the bytes equal EncodeJpeg's.
JpegBytes EncodeJpegWithMetadata(const Bitmap& bitmap, uint8_t quality, bool progressive,
                                 const JpegMetadata& metadata);

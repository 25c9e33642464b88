// Small pictures for tests of the imaging layer and the widgets that show
// it, and what the one-photo recompression makes of a source: the reference
// a batch's output is compared with.
#pragma once

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "imaging/Imaging.h"

namespace zur_test {

// A w x h bitmap of one colour.
inline Bitmap SolidBitmap(int32_t w, int32_t h, uint8_t r, uint8_t g, uint8_t b) {
  Bitmap bitmap(w, h);
  for (size_t i = 0; i < bitmap.pixels.size(); i += 3) {
    bitmap.pixels[i] = r;
    bitmap.pixels[i + 1] = g;
    bitmap.pixels[i + 2] = b;
  }
  return bitmap;
}

// The bytes CompressFile writes for source, made in a folder of its own.
inline std::vector<uint8_t> ReferenceOutput(const fs::path& source, int ratio, int resize) {
  const TempFolder scratch;
  const fs::path destination = scratch.path() / source.filename();
  CompressFile(source, destination, ratio, resize);
  return ReadFileBytes(destination);
}

// The message CompressFile fails with for source.
inline std::string CompressFailure(const fs::path& source) {
  const TempFolder scratch;
  try {
    CompressFile(source, scratch.path() / source.filename(), 0, 100);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no failure>";
}

}  // namespace zur_test

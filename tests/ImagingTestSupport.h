// Small pictures for tests of the imaging layer and the widgets that show it.
#pragma once

#include <cstdint>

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

}  // namespace zur_test

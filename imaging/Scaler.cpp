#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "imaging/Imaging.h"

// Target sizes must match the preview and the batch to the pixel, including
// the cases where the product lies a hair off a half; that needs the x87
// extended format, not double.
static_assert(std::numeric_limits<long double>::digits == 64,
              "ScaledLength needs long double with a 64-bit significand");

int32_t ScaledLength(int32_t length, int percentage) {
  const long double q = static_cast<long double>(percentage) / 100.0L;
  const long double r = static_cast<long double>(length) * q;
  return static_cast<int32_t>(std::nearbyint(r));  // ties to even in the default mode
}

namespace {

// Fixed-point scales. Vertical weights sum to 1 << kVerticalBits, so a
// vertical sum of 8-bit samples fits 24 bits; it is narrowed to 8.8 before
// the horizontal pass, whose weights sum to 1 << kHorizontalBits, so the
// final sum stays below 2^32.
constexpr int kVerticalBits = 16;
constexpr int kHorizontalBits = 16;
constexpr int kMidBits = 8;  // fraction bits kept between the passes
constexpr int kVerticalShift = kVerticalBits - kMidBits;
constexpr int kFinalShift = kMidBits + kHorizontalBits;

// Box-filter taps of every output index along one axis: output i covers
// source [i * from / to, (i + 1) * from / to). Lengths are measured in units
// of 1 / to source pixel, so every overlap is an exact integer; the weights
// are rounded from the running sum so each span adds up to exactly
// 1 << bits.
struct Taps {
  std::vector<int32_t> first;   // first source index of output i
  std::vector<int32_t> offset;  // start of output i's weights in weight
  std::vector<int32_t> count;
  std::vector<uint32_t> weight;
};

Taps MakeTaps(int32_t from, int32_t to, int bits) {
  Taps taps;
  taps.first.resize(size_t(to));
  taps.offset.resize(size_t(to));
  taps.count.resize(size_t(to));
  taps.weight.reserve(size_t(from) + size_t(to) + 1);
  const int64_t one = int64_t(1) << bits;
  for (int32_t i = 0; i < to; ++i) {
    const int64_t begin = int64_t(i) * from;
    const int64_t end = begin + from;
    int32_t j = int32_t(begin / to);
    const int32_t last = int32_t((end - 1) / to);
    taps.first[size_t(i)] = j;
    taps.offset[size_t(i)] = int32_t(taps.weight.size());
    int64_t covered = 0;
    int64_t previous = 0;
    for (; j <= last; ++j) {
      const int64_t overlap = std::min(int64_t(j + 1) * to, end) - std::max(int64_t(j) * to, begin);
      covered += overlap;
      const int64_t cumulative = (covered * one + from / 2) / from;
      taps.weight.push_back(uint32_t(cumulative - previous));
      previous = cumulative;
    }
    taps.count[size_t(i)] = int32_t(taps.weight.size()) - taps.offset[size_t(i)];
  }
  return taps;
}

}  // namespace

void StretchBitmap(Bitmap& destination, const Bitmap& source) {
  if (destination.empty()) return;
  const size_t destinationBytes = size_t(destination.width) * size_t(destination.height) * 3;
  destination.pixels.resize(destinationBytes);
  if (source.empty()) {
    std::fill(destination.pixels.begin(), destination.pixels.end(), uint8_t(0));
    return;
  }
  if (destination.width == source.width && destination.height == source.height) {
    std::memcpy(destination.pixels.data(), source.pixels.data(), destinationBytes);
    return;
  }

  const int32_t sw = source.width, sh = source.height;
  const int32_t dw = destination.width, dh = destination.height;
  const Taps rows = MakeTaps(sh, dh, kVerticalBits);
  const Taps columns = MakeTaps(sw, dw, kHorizontalBits);

  // Vertical first, one output row at a time: only one source-width row of
  // sums is held, whatever the picture's size.
  const size_t sourceStride = size_t(sw) * 3;
  std::vector<uint32_t> sum(sourceStride);
  const uint8_t* const sourcePixels = source.pixels.data();
  uint8_t* out = destination.pixels.data();
  for (int32_t y = 0; y < dh; ++y) {
    const uint32_t* wy = rows.weight.data() + rows.offset[size_t(y)];
    const uint8_t* row = sourcePixels + size_t(rows.first[size_t(y)]) * sourceStride;
    uint32_t* const s = sum.data();
    {
      const uint32_t w = wy[0];
      for (size_t x = 0; x < sourceStride; ++x) s[x] = w * row[x];
    }
    for (int32_t k = 1; k < rows.count[size_t(y)]; ++k) {
      row += sourceStride;
      const uint32_t w = wy[k];
      for (size_t x = 0; x < sourceStride; ++x) s[x] += w * row[x];
    }
    constexpr uint32_t verticalHalf = 1u << (kVerticalShift - 1);
    for (size_t x = 0; x < sourceStride; ++x) s[x] = (s[x] + verticalHalf) >> kVerticalShift;

    constexpr uint32_t finalHalf = 1u << (kFinalShift - 1);
    for (int32_t x = 0; x < dw; ++x) {
      const uint32_t* wx = columns.weight.data() + columns.offset[size_t(x)];
      const uint32_t* p = s + size_t(columns.first[size_t(x)]) * 3;
      uint32_t r = 0, g = 0, b = 0;
      for (int32_t k = 0, n = columns.count[size_t(x)]; k < n; ++k, p += 3) {
        r += wx[k] * p[0];
        g += wx[k] * p[1];
        b += wx[k] * p[2];
      }
      out[0] = uint8_t((r + finalHalf) >> kFinalShift);
      out[1] = uint8_t((g + finalHalf) >> kFinalShift);
      out[2] = uint8_t((b + finalHalf) >> kFinalShift);
      out += 3;
    }
  }
}

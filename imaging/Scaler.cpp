#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>
#include <vector>

#include "imaging/ExactRounding.h"
#include "imaging/Imaging.h"
#include "imaging/RowStretch.h"

// Target sizes must match the preview and the batch to the pixel, including
// the cases where the product lies a hair off a half: the steps of the x87's
// extended format, worked in exact integers so that neither the processor
// nor the precision a thread's floating-point unit runs at can change them.
int32_t ScaledLength(int32_t length, int percentage) {
  percentage = std::clamp(percentage, 0, 100);
  if (length < 0) return -ScaledLength(length == INT32_MIN ? INT32_MAX : -length, percentage);
  const BinaryValue q = RoundedQuotient(uint64_t(percentage), 100, kExtendedBits);
  const BinaryValue r = Scaled(RoundedProduct(uint64_t(length), q.significand, kExtendedBits), q.exponent);
  return int32_t(RoundedToInteger(r));
}

namespace {

// Fixed point. Weights of one output pixel sum to 1 << kWeightBits, small
// enough to fit uint16_t (so the compiler can use 16-bit widening multiplies)
// and fine enough for hundreds of taps. Vertical sums of 8-bit samples are
// narrowed to 8.8 (uint16_t) between the passes; the horizontal sum of 8.8
// values then stays below 2^31.
constexpr int kWeightBits = 15;
constexpr int kMidBits = 8;
constexpr int kVerticalShift = kWeightBits - kMidBits;
constexpr int kFinalShift = kMidBits + kWeightBits;
constexpr uint32_t kVerticalHalf = 1u << (kVerticalShift - 1);
constexpr uint32_t kFinalHalf = 1u << (kFinalShift - 1);

// Box-filter taps of every output index along one axis: output i covers
// source [i * from / to, (i + 1) * from / to). Lengths are counted in units
// of 1 / to source pixel, so every overlap is an exact integer, and weights
// are rounded from the running sum so each output's add up to exactly
// 1 << kWeightBits. Every output gets the same number of taps (the largest
// span, padded with zero weights) so the inner loops have a fixed length.
struct Taps {
  int32_t count = 0;             // taps per output
  std::vector<int32_t> first;    // first source index of output i
  std::vector<uint16_t> weight;  // count weights per output, in order
};

int32_t LargestSpan(int32_t from, int32_t to) {
  int32_t count = 0;
  for (int32_t i = 0; i < to; ++i) {
    const int64_t begin = int64_t(i) * from;
    const int32_t span = int32_t((begin + from - 1) / to) - int32_t(begin / to) + 1;
    count = std::max(count, span);
  }
  return count;
}

Taps MakeTaps(int32_t from, int32_t to) {
  Taps taps;
  taps.count = LargestSpan(from, to);
  taps.first.resize(size_t(to));
  taps.weight.assign(size_t(to) * size_t(taps.count), 0);
  const int64_t one = int64_t(1) << kWeightBits;
  for (int32_t i = 0; i < to; ++i) {
    const int64_t begin = int64_t(i) * from;
    const int64_t end = begin + from;
    const int32_t j0 = int32_t(begin / to);
    const int32_t last = int32_t((end - 1) / to);
    // Padding goes in front when the span touches the far edge, so every
    // tap index stays inside the source (count never exceeds from).
    const int32_t first = std::min(j0, from - taps.count);
    taps.first[size_t(i)] = first;
    uint16_t* w = taps.weight.data() + size_t(i) * size_t(taps.count) + (j0 - first);
    int64_t covered = 0, previous = 0;
    for (int32_t j = j0; j <= last; ++j) {
      covered += std::min(int64_t(j + 1) * to, end) - std::max(int64_t(j) * to, begin);
      const int64_t cumulative = (covered * one + from / 2) / from;
      *w++ = uint16_t(cumulative - previous);
      previous = cumulative;
    }
  }
  return taps;
}

// One output row of the vertical pass: rows[k][x] weighted by w[k], narrowed
// to 8.8. The rows need not lie evenly in memory (a streaming ring wraps).
template <int N>
void VerticalFixed(uint16_t* __restrict out, const uint8_t* const* rowPointers, const uint16_t* weights, size_t n) {
  uint16_t w[N];
  const uint8_t* __restrict rows[N];
  for (int k = 0; k < N; ++k) {
    w[k] = weights[k];
    rows[k] = rowPointers[k];
  }
  for (size_t x = 0; x < n; ++x) {
    uint32_t acc = kVerticalHalf;
    for (int k = 0; k < N; ++k) acc += uint32_t(w[k]) * uint16_t(rows[k][x]);
    out[x] = uint16_t(acc >> kVerticalShift);
  }
}

void VerticalAny(uint16_t* out, uint32_t* acc, const uint8_t* const* rows, const uint16_t* weights, int count,
                 size_t n) {
  for (size_t x = 0; x < n; ++x) acc[x] = kVerticalHalf;
  for (int k = 0; k < count; ++k) {
    const uint32_t w = weights[k];
    const uint8_t* row = rows[k];
    for (size_t x = 0; x < n; ++x) acc[x] += w * uint16_t(row[x]);
  }
  for (size_t x = 0; x < n; ++x) out[x] = uint16_t(acc[x] >> kVerticalShift);
}

// One output row of the horizontal pass over an 8.8 row of the source width.
template <int N>
void HorizontalFixed(uint8_t* __restrict out, const uint16_t* __restrict sums, const Taps& columns) {
  const int32_t* first = columns.first.data();
  const uint16_t* w = columns.weight.data();
  const size_t n = columns.first.size();
  for (size_t i = 0; i < n; ++i, w += N, out += 3) {
    const uint16_t* p = sums + size_t(first[i]) * 3;
    uint32_t r = kFinalHalf, g = kFinalHalf, b = kFinalHalf;
    for (int k = 0; k < N; ++k) {
      r += uint32_t(w[k]) * p[3 * k];
      g += uint32_t(w[k]) * p[3 * k + 1];
      b += uint32_t(w[k]) * p[3 * k + 2];
    }
    out[0] = uint8_t(r >> kFinalShift);
    out[1] = uint8_t(g >> kFinalShift);
    out[2] = uint8_t(b >> kFinalShift);
  }
}

void HorizontalAny(uint8_t* out, const uint16_t* sums, const Taps& columns) {
  const int32_t* first = columns.first.data();
  const uint16_t* w = columns.weight.data();
  const size_t n = columns.first.size();
  const int count = columns.count;
  for (size_t i = 0; i < n; ++i, w += count, out += 3) {
    const uint16_t* p = sums + size_t(first[i]) * 3;
    uint32_t r = kFinalHalf, g = kFinalHalf, b = kFinalHalf;
    for (int k = 0; k < count; ++k, p += 3) {
      r += uint32_t(w[k]) * p[0];
      g += uint32_t(w[k]) * p[1];
      b += uint32_t(w[k]) * p[2];
    }
    out[0] = uint8_t(r >> kFinalShift);
    out[1] = uint8_t(g >> kFinalShift);
    out[2] = uint8_t(b >> kFinalShift);
  }
}

using VerticalFn = void (*)(uint16_t*, const uint8_t* const*, const uint16_t*, size_t);
using HorizontalFn = void (*)(uint8_t*, const uint16_t*, const Taps&);

VerticalFn PickVertical(int count) {
  switch (count) {
    case 1: return VerticalFixed<1>;
    case 2: return VerticalFixed<2>;
    case 3: return VerticalFixed<3>;
    case 4: return VerticalFixed<4>;
    case 5: return VerticalFixed<5>;
    case 6: return VerticalFixed<6>;
    default: return nullptr;
  }
}

HorizontalFn PickHorizontal(int count) {
  switch (count) {
    case 1: return HorizontalFixed<1>;
    case 2: return HorizontalFixed<2>;
    case 3: return HorizontalFixed<3>;
    case 4: return HorizontalFixed<4>;
    case 5: return HorizontalFixed<5>;
    case 6: return HorizontalFixed<6>;
    default: return HorizontalAny;
  }
}

// One output row from its source rows; sums and wide are scratch rows of the
// source width (wide only when the vertical span has no fixed kernel).
void StretchOneRow(int32_t y, const uint8_t* const* sourceRows, size_t stride, const Taps& rows, const Taps& columns,
                   uint16_t* sums, uint32_t* wide, uint8_t* out) {
  const VerticalFn vertical = PickVertical(rows.count);
  const uint16_t* wy = rows.weight.data() + size_t(y) * size_t(rows.count);
  if (vertical)
    vertical(sums, sourceRows, wy, stride);
  else
    VerticalAny(sums, wide, sourceRows, wy, rows.count, stride);
  PickHorizontal(columns.count)(out, sums, columns);
}

}  // namespace

// One output row at a time, as the pipeline's stretch stage does.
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
  RowStretcher stretcher(source.width, source.height, destination.width, destination.height);
  const size_t stride = size_t(source.width) * 3;
  const size_t outStride = size_t(destination.width) * 3;
  std::vector<const uint8_t*> rows(size_t(stretcher.RowCount()));
  for (int32_t y = 0; y < destination.height; ++y) {
    const uint8_t* top = source.pixels.data() + size_t(stretcher.FirstRow(y)) * stride;
    for (size_t k = 0; k < rows.size(); ++k) rows[k] = top + k * stride;
    stretcher.StretchRow(y, rows.data(), destination.pixels.data() + size_t(y) * outStride);
  }
}

int32_t StretchWindowRows(int32_t from, int32_t to) { return LargestSpan(from, to); }

struct RowStretcher::Impl {
  Taps rows, columns;
  size_t stride = 0;
  std::vector<uint16_t> sums;
  std::vector<uint32_t> wide;
};

RowStretcher::RowStretcher(int32_t sourceWidth, int32_t sourceHeight, int32_t targetWidth, int32_t targetHeight)
    : impl_(std::make_unique<Impl>()) {
  impl_->rows = MakeTaps(sourceHeight, targetHeight);
  impl_->columns = MakeTaps(sourceWidth, targetWidth);
  impl_->stride = size_t(sourceWidth) * 3;
  impl_->sums.resize(impl_->stride);
  if (PickVertical(impl_->rows.count) == nullptr) impl_->wide.resize(impl_->stride);
}

RowStretcher::~RowStretcher() = default;

int32_t RowStretcher::FirstRow(int32_t y) const { return impl_->rows.first[size_t(y)]; }
int32_t RowStretcher::RowCount() const { return impl_->rows.count; }

void RowStretcher::StretchRow(int32_t y, const uint8_t* const* rows, uint8_t* out) {
  StretchOneRow(y, rows, impl_->stride, impl_->rows, impl_->columns, impl_->sums.data(), impl_->wide.data(), out);
}

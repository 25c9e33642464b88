// The thumbnail's decode: the codec's decoding stage at a reduced DCT scale.

#include <algorithm>

#include "imaging/CodecSteps.h"
#include "imaging/Imaging.h"
#include "imaging/Stages.h"

namespace {

// Below this many pixels a full decode costs little, and a photo keeps its
// own size in the thumbnail.
constexpr uint64_t kScaleAbovePixels = 2'000'000;

}  // namespace

unsigned ThumbnailScaleDenominator(int64_t width, int64_t height, int64_t boxWidth, int64_t boxHeight) {
  if (width <= 0 || height <= 0 || uint64_t(width) * uint64_t(height) <= kScaleAbovePixels) return 1;
  boxWidth = std::max<int64_t>(1, boxWidth);
  boxHeight = std::max<int64_t>(1, boxHeight);
  // The size the picture is drawn at: fitted into the box, aspect kept.
  int64_t fittedWidth = boxWidth, fittedHeight = height * boxWidth / width;
  if (fittedHeight > boxHeight) {
    fittedHeight = boxHeight;
    fittedWidth = width * boxHeight / height;
  }
  for (unsigned denom : {8u, 4u, 2u}) {
    // libjpeg's scaled size rounds up.
    const int64_t w = (width + denom - 1) / denom, h = (height + denom - 1) / denom;
    if (w >= 2 * fittedWidth && h >= 2 * fittedHeight) return denom;
  }
  return 1;
}

Bitmap DecodeJpegFileToFit(const std::filesystem::path& path, int32_t boxWidth, int32_t boxHeight) {
  const FileBytes bytes = ReadWholeFile(path);
  DecodeFacts facts;
  facts.fit = true;
  facts.fitWidth = boxWidth;
  facts.fitHeight = boxHeight;
  return DecodeWhole(bytes.data.get(), bytes.size, facts);
}

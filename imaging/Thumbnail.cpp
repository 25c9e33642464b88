// The thumbnail's decode: the codec's decoder at a reduced DCT scale.

#include <algorithm>
#include <vector>

#include "imaging/CodecSteps.h"
#include "imaging/Imaging.h"
#include "imaging/JpegJump.h"

namespace {

// Below this many pixels a full decode costs little, and a photo keeps its
// own size in the thumbnail.
constexpr uint64_t kScaleAbovePixels = 2'000'000;

struct ThumbnailState {
  jpeg_decompress_struct cinfo{};
  ErrorManager err;
  DecodeBounds bounds;
  std::vector<uint8_t*> rows;
  Bitmap bitmap;
  bool created = false;
  ~ThumbnailState() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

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
  ThumbnailState state;
  state.cinfo.err = InitErrorManager(state.err);
  if (ZUR_SETJMP(state.err.jump)) throw ErrorOf(state.err);

  jpeg_create_decompress(&state.cinfo);
  state.created = true;
  ArmDecompressor(state.cinfo, state.bounds, bytes.data.get(), bytes.size, false);
  jpeg_mem_src(&state.cinfo, bytes.data.get(), static_cast<unsigned long>(bytes.size));
  jpeg_read_header(&state.cinfo, TRUE);
  CheckDecodeHeader(state.cinfo, state.bounds);

  const unsigned denom =
      ThumbnailScaleDenominator(state.cinfo.image_width, state.cinfo.image_height, boxWidth, boxHeight);
  RowFormat format = ApplyDecodeSettings(&state.cinfo, denom);
  jpeg_start_decompress(&state.cinfo);
  StartRows(&state.cinfo, &format);
  const JDIMENSION width = state.cinfo.output_width;
  const JDIMENSION height = state.cinfo.output_height;
  try {
    state.bitmap = Bitmap::Uninitialised(int32_t(width), int32_t(height));
    state.rows.resize(height);
  } catch (const std::bad_alloc&) {
    throw ImagingError(kOutOfMemoryMessage);
  }
  const size_t stride = size_t(width) * 3;
  for (JDIMENSION y = 0; y < height; ++y) state.rows[y] = state.bitmap.pixels.data() + size_t(y) * stride;
  while (state.cinfo.output_scanline < height) {
    const JDIMENSION first = state.cinfo.output_scanline;
    ReadRgbRows(&state.cinfo, format, state.rows.data() + first, height - first);
  }
  jpeg_finish_decompress(&state.cinfo);
  return std::move(state.bitmap);
}

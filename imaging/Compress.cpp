#include <string>
#include <utility>

#include "fileio/AtomicFile.h"
#include "fileio/ErrorText.h"
#include "imaging/Imaging.h"
#include "imaging/MetadataCodec.h"
#include "imaging/WriteFailure.h"

namespace {

std::string Quoted(const std::filesystem::path& path) { return "\"" + AbsoluteText(path) + "\""; }

}  // namespace

// Runs on the batch worker thread; every object here is local to the call.
// Nothing is written before the new photo is complete in memory, and the
// old destination (which may be the source itself) survives every failure.
void CompressFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                  int ratio, int resize) {
  if (ratio < 0 || ratio > 100)
    throw ImagingError("Compression ratio " + std::to_string(ratio) + " is not between 0 and 100");
  if (resize < 0 || resize > 100)
    throw ImagingError("Resize percentage " + std::to_string(resize) + " is not between 0 and 100");

  bool progressive = false;
  bool damaged = false;
  JpegMetadata metadata;
  // The source as it was read: in place, only that file may be replaced.
  SourceFile read{source, {}};
  Bitmap picture = DecodeJpegFileWithMetadata(source, &progressive, &metadata, &read.identity, &damaged);
  // A damaged photo's own bytes are what a repair tool can still use: it is
  // never replaced by a clean-looking copy. Another folder keeps the original.
  std::error_code same;
  if (damaged && std::filesystem::equivalent(source, destination, same)) {
    FailureDetail detail;
    detail.action = "Cannot replace file";
    detail.path = AbsoluteText(destination);
    detail.reason = "Its JPEG data is damaged, so the original is kept; recompress it into another folder";
    throw ImagingError(detail);
  }
  const uint8_t quality = QualityFromRatio(ratio);

  if (resize < 100) {
    const int32_t width = ScaledLength(picture.width, resize);
    const int32_t height = ScaledLength(picture.height, resize);
    if (width == 0 || height == 0)
      throw ImagingError("Cannot scale " + Quoted(source) + " to " + std::to_string(width) + " x " +
                         std::to_string(height) + " pixels");
    Bitmap scaled = Bitmap::Uninitialised(width, height);
    StretchBitmap(scaled, picture);
    picture = std::move(scaled);  // frees the full-size source before encoding
  }

  JpegBytes bytes = EncodeJpegWithMetadata(picture, quality, progressive, metadata);
  picture = Bitmap();

  try {
    ReplaceFileAtomically(destination, bytes.data(), bytes.size(), &read);
  } catch (const AtomicWriteError& failure) {
    throw WriteFailure(failure, destination);
  }
}

#include <string>
#include <utility>

#include "fileio/AtomicFile.h"
#include "fileio/ErrorText.h"
#include "imaging/Imaging.h"
#include "imaging/MetadataCodec.h"

namespace {

std::string Quoted(const std::filesystem::path& path) { return "\"" + AbsoluteText(path) + "\""; }

// The user hears about the photo they asked for, never the temporary file.
[[noreturn]] void ThrowWriteFailure(const AtomicWriteError& failure, const std::filesystem::path& destination) {
  const char* verb = "write";
  switch (failure.stage) {
    case AtomicWriteError::Create: verb = "create"; break;
    case AtomicWriteError::Write:
    case AtomicWriteError::Sync: verb = "write"; break;
    case AtomicWriteError::Rename:
    case AtomicWriteError::Changed: verb = "replace"; break;
  }
  throw ImagingError(std::string("Cannot ") + verb + " file " + Quoted(destination) + ". " + failure.reason);
}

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
  JpegMetadata metadata;
  // The source as it was read: in place, only that file may be replaced.
  SourceFile read{source, {}};
  Bitmap picture = DecodeJpegFileWithMetadata(source, &progressive, &metadata, &read.identity);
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
    ThrowWriteFailure(failure, destination);
  }
}

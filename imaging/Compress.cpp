#include <string>
#include <utility>

#include "fileio/AtomicFile.h"
#include "fileio/ErrorText.h"
#include "imaging/CodecSteps.h"
#include "imaging/Imaging.h"
#include "imaging/MetadataCodec.h"
#include "imaging/Pipeline.h"
#include "imaging/Stages.h"
#include "imaging/WriteFailure.h"

namespace {

// A photo left as it is on purpose, to keep its data: every refusal that
// protects a photo is made here, so that the batch counts it and goes on.
// Into another folder nothing was written ("Cannot write file").
ImagingError KeptPhoto(const std::filesystem::path& destination, const std::string& reason, bool inPlace = true) {
  FailureDetail detail;
  detail.action = inPlace ? "Cannot replace file" : "Cannot write file";
  detail.path = AbsoluteText(destination);
  detail.reason = reason;
  detail.kept = true;
  return ImagingError(detail);
}

// Decode, stretch below 100 % and encode with the metadata kept, streamed:
// each stage on a thread of its own, the rows between them in rings, the
// encoded bytes collected whole. *damaged tells whether the decode met
// damaged data; *empty receives the target size when it has no pixels (the
// bytes are then none); *layout the frame the encoder wrote.
JpegBytes Recompress(const FileBytes& photo, uint8_t quality, int resize, bool* damaged,
                     std::pair<int32_t, int32_t>* empty, FrameLayout* layout) {
  Pipeline pipeline;
  bool progressive = false;
  JpegMetadata metadata;
  const bool scale = resize < 100;
  RowStream decoded(pipeline, RowStream::Keep::Ring);
  RowStream scaled(pipeline, RowStream::Keep::Ring);
  // Grown from a small buffer: the photo's own bytes are held beside it.
  ByteStream bytes(pipeline, ByteStream::Use::Collect, 256 * 1024);
  AddDecodeStage(pipeline, {photo.data.get(), photo.size, nullptr}, {&progressive, &metadata, damaged}, decoded,
                 true);
  if (scale) AddStretchStage(pipeline, decoded, resize, scaled);
  AddEncodeStage(pipeline, scale ? scaled : decoded, quality, &progressive, &metadata, bytes, layout);
  pipeline.Run();
  pipeline.RethrowError();
  // A target without pixels (0 %, or a small photo at a small percentage)
  // is an empty picture, and an empty picture is zero bytes.
  if (scale && (scaled.Width() == 0 || scaled.Height() == 0)) {
    *empty = {scaled.Width(), scaled.Height()};
    return {};
  }
  return bytes.TakeBytes();
}

}  // namespace

// Runs on the batch worker thread; every object here is local to the call,
// and the pipeline's threads end before it returns. Nothing is written
// before the new photo is complete in memory, and the old destination
// (which may be the source itself) survives every failure.
void CompressFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                  int ratio, int resize) {
  if (ratio < 0 || ratio > 100)
    throw ImagingError("Compression ratio " + std::to_string(ratio) + " is not between 0 and 100");
  if (resize < 0 || resize > 100)
    throw ImagingError("Resize percentage " + std::to_string(resize) + " is not between 0 and 100");

  // The source, read whole and closed, as it was read: in place, only that
  // file may be replaced.
  SourceFile read{source, {}};
  const FileBytes photo = ReadWholeFile(source, &read.identity);
  std::error_code same;
  const bool inPlace = std::filesystem::equivalent(source, destination, same);
  // What follows the picture (a motion photo's video) was never read, and
  // the new photo would not hold it.
  if (photo.dataAfterPicture && inPlace)
    throw KeptPhoto(destination, "It holds data after the picture (such as a motion photo's video), so the original "
                                 "is kept; recompress it into another folder");
  const uint8_t quality = QualityFromRatio(ratio);

  // Decoded, scaled and encoded once.
  bool damaged = false;
  std::pair<int32_t, int32_t> empty{-1, -1};
  FrameLayout layout;
  JpegBytes bytes = Recompress(photo, quality, resize, &damaged, &empty, &layout);
  // A damaged photo's own bytes are what a repair tool can still use: it is
  // never replaced by a clean-looking copy; a target without pixels would
  // leave an empty file in its stead. Another folder gets the new file all
  // the same (an empty one for no pixels).
  if (damaged && inPlace)
    throw KeptPhoto(destination, "Its JPEG data is damaged, so the original is kept; recompress it into another folder");
  if (empty.first >= 0 && inPlace)
    throw KeptPhoto(destination, "At " + std::to_string(resize) + " % it would have no pixels (" +
                                     std::to_string(empty.first) + " x " + std::to_string(empty.second) +
                                     "), so the original is kept");
  // Bytes the decoder's work bound (DecodeBounds.h) would refuse to open
  // neither replace the photo nor are written: the bound is that of the
  // file's own size, which a large flat picture re-encoded progressively
  // (the simple progression's ten scans over few bytes) may exceed although
  // its source kept to its own. Nothing has been written yet.
  if (!bytes.empty()) {
    const std::string refusal = RefusalOfEncoded(bytes.data(), bytes.size(), layout);
    if (!refusal.empty())
      throw KeptPhoto(destination,
                      "Recompressed, it could not be opened again (" + refusal + "), so the photo is left as it is",
                      inPlace);
  }

  try {
    ReplaceFileAtomically(destination, bytes.data(), bytes.size(), &read);
  } catch (const AtomicWriteError& failure) {
    throw WriteFailure(failure, destination);
  }
}

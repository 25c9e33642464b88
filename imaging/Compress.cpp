#include <string>
#include <utility>

#include "fileio/AtomicFile.h"
#include "fileio/ErrorText.h"
#include "imaging/CodecSteps.h"
#include "imaging/Imaging.h"
#include "imaging/MetadataCodec.h"
#include "imaging/Pipeline.h"
#include "imaging/Stages.h"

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

// Decode, stretch below 100 % and encode with the metadata kept, streamed:
// each stage on a thread of its own, the rows between them in small rings,
// the encoded bytes collected whole.
JpegBytes Recompress(const std::filesystem::path& source, const FileBytes& photo, uint8_t quality, int resize) {
  Pipeline pipeline;
  bool progressive = false;
  JpegMetadata metadata;
  const bool scale = resize < 100;
  // A split decode (and the stretch behind it) holds its second part's rows
  // whole.
  const int parts = SplitDecodes() ? 2 : 1;
  RowStream decoded(pipeline, 0, false, scale ? RowStream::RingRowsForStretch(resize) : RowStream::kDefaultRingRows);
  RowStream scaled(pipeline, parts, false);
  if (parts == 2) {
    decoded.EnableSplit();
    scaled.EnableSplit();
  }
  ByteStream bytes(pipeline, parts * (scale ? 2 : 1), true);
  std::vector<Pipeline::Stage> stages;
  for (int part = 0; part < parts; ++part)
    stages.push_back([&, part] {
      DecodeStage(pipeline, {photo.data.get(), photo.size, nullptr}, decoded, &progressive, &metadata, part);
    });
  if (scale)
    for (int part = 0; part < parts; ++part)
      stages.push_back([&, part] { StretchStage(decoded, resize, scaled, part); });
  stages.push_back([&] { EncodeStage(scale ? scaled : decoded, quality, &progressive, &metadata, bytes); });
  pipeline.Run(std::move(stages));
  pipeline.RethrowError();
  if (scale && (scaled.Width() == 0 || scaled.Height() == 0))
    throw ImagingError("Cannot scale " + Quoted(source) + " to " + std::to_string(scaled.Width()) + " x " +
                       std::to_string(scaled.Height()) + " pixels");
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
  const uint8_t quality = QualityFromRatio(ratio);

  // Decoded, scaled and encoded once.
  JpegBytes bytes = Recompress(source, photo, quality, resize);

  try {
    ReplaceFileAtomically(destination, bytes.data(), bytes.size(), &read);
  } catch (const AtomicWriteError& failure) {
    ThrowWriteFailure(failure, destination);
  }
}

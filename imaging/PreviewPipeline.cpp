/*
 * Turns a request into a list of stages and the streams that join them, runs the list once, then
 * moves out the results of the steps that were reached. Building the list only records closures;
 * no decoding or encoding starts before Run. The running size of stages supplies the index a
 * stream needs for its producer, so each stream is created before its stage is pushed. The
 * variable input carries the rows from one section to the next, which is how the resize preview
 * continues from the compressed picture.
 */
#include "imaging/PreviewPipeline.h"

#include <memory>
#include <vector>

#include "imaging/CodecSteps.h"
#include "imaging/Pipeline.h"
#include "imaging/Stages.h"

PreviewResult RunPreviewPipeline(const PreviewRequest& request) {
  PreviewResult result;
  // Outlives the run, because the photo's decode stage reads these bytes through a raw pointer.
  FileBytes photo;
  if (request.photoPath) {
    try {
      photo = ReadWholeFile(*request.photoPath);
    } catch (...) {
      result.failed = PreviewStep::Photo;
      result.error = std::current_exception();
      return result;
    }
  }

  // Stage i writes stream i; steps[i] is the preview step stage i makes.
  Pipeline pipeline;
  std::vector<Pipeline::Stage> stages;
  std::vector<PreviewStep> steps;
  // Held by pointer so that a stream keeps its address while the vector grows; the closures and
  // the raw pointers below depend on that.
  std::vector<std::unique_ptr<RowStream>> rows;
  std::vector<std::unique_ptr<ByteStream>> bytes;
  RowStream* input = nullptr;  // the rows the next stage reads
  RowStream* photoRows = nullptr;
  RowStream* compressedRows = nullptr;
  RowStream* resizedRows = nullptr;
  ByteStream* compressedBytes = nullptr;
  ByteStream* resizedBytes = nullptr;

  auto next = [&] { return int(stages.size()); };
  // Every decode into a pane may run as two stages (a split decode).
  const bool split = SplitDecodes();
  const int parts = split ? 2 : 1;
  // A decoded picture is kept whole: a pane shows it.
  auto decode = [&](DecodeInput from, PreviewStep step) {
    const int stage = next();
    rows.push_back(std::make_unique<RowStream>(pipeline, stage, true));
    RowStream* out = rows.back().get();
    if (split) out->EnableSplit();
    for (int part = 0; part < parts; ++part) {
      DecodeInput in = from;
      in.consumer = part;
      stages.push_back([&pipeline, in, out, part] { DecodeStage(pipeline, in, *out, nullptr, nullptr, part); });
      steps.push_back(step);
    }
    input = out;
    return out;
  };
  auto encode = [&](PreviewStep step) {
    const int stage = next();
    // Both parts of a split decode read all the bytes, hence parts consumers. The bytes are not
    // collected, since only their total is used after the run.
    bytes.push_back(std::make_unique<ByteStream>(pipeline, stage, false, parts));
    ByteStream* out = bytes.back().get();
    RowStream* in = input;
    const uint8_t quality = request.quality;
    stages.push_back([in, quality, out] { EncodeStage(*in, quality, nullptr, nullptr, *out); });
    steps.push_back(step);
    return out;
  };

  if (request.photoPath) {
    photoRows = decode({photo.data.get(), photo.size, nullptr}, PreviewStep::Photo);
  } else if (request.source) {
    // Producer -1 makes stage 0 the consumer of this picture.
    rows.push_back(std::make_unique<RowStream>(pipeline, -1, *request.source));
    input = rows.back().get();
  }
  if (input) {
    compressedBytes = encode(PreviewStep::CompressEncode);
    compressedRows = decode({nullptr, 0, compressedBytes}, PreviewStep::CompressDecode);
  }
  if (request.resize) {
    if (!input) {
      // Reached only when no stage has been added yet, so -1 is again the index before the next
      // stage.
      rows.push_back(std::make_unique<RowStream>(pipeline, -1, *request.resizeSource));
      input = rows.back().get();
    }
    if (request.percentage < 100) {
      // The stretched picture no pane shows: a ring of its rows (and, split
      // behind a split decode, the second part's rows whole).
      const int stage = next();
      rows.push_back(std::make_unique<RowStream>(pipeline, stage, false));
      RowStream* in = input;
      RowStream* out = rows.back().get();
      if (split) out->EnableSplit();
      const int percentage = request.percentage;
      for (int part = 0; part < parts; ++part) {
        stages.push_back([in, percentage, out, part] { StretchStage(*in, percentage, *out, part); });
        steps.push_back(PreviewStep::ResizeEncode);  // a stretch that fails fails the step that encodes it
      }
      input = out;
    }
    resizedBytes = encode(PreviewStep::ResizeEncode);
    resizedRows = decode({nullptr, 0, resizedBytes}, PreviewStep::ResizeDecode);
  }

  pipeline.Run(std::move(stages));
  if (pipeline.FailedStage() >= 0) {
    // With a photo, split decodes and 50 percent, stages 5 and 6 stretch and 7 encodes; a failure
    // in any of them reports ResizeEncode.
    result.failed = steps[size_t(pipeline.FailedStage())];
    result.error = pipeline.Error();
  }
  // None is the highest step, so a run without failure passes every Reached test; after a failure
  // in CompressDecode, the photo and compressedBytes are still filled in.
  if (photoRows && result.Reached(PreviewStep::Photo)) result.photo = photoRows->TakePicture();
  if (compressedBytes && result.Reached(PreviewStep::CompressEncode))
    result.compressedBytes = compressedBytes->TotalBytes();
  if (compressedRows && result.Reached(PreviewStep::CompressDecode)) result.compressed = compressedRows->TakePicture();
  if (resizedBytes && result.Reached(PreviewStep::ResizeEncode)) result.resizedBytes = resizedBytes->TotalBytes();
  if (resizedRows && result.Reached(PreviewStep::ResizeDecode)) result.resized = resizedRows->TakePicture();
  return result;
}

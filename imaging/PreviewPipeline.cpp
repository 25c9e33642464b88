#include "imaging/PreviewPipeline.h"

#include <deque>
#include <utility>
#include <vector>

#include "imaging/CodecSteps.h"
#include "imaging/Pipeline.h"
#include "imaging/Stages.h"

PreviewResult RunPreviewPipeline(const PreviewRequest& request) {
  PreviewResult result;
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

  Pipeline pipeline;
  // The step of each stage an Add made, in order; a stage an Add made
  // beside it (a decode's second half) has the same step.
  std::vector<std::pair<int, PreviewStep>> stepOf;
  std::deque<RowStream> rows;  // a deque never moves what it holds
  std::deque<ByteStream> bytes;
  RowStream* input = nullptr;  // the rows the next stage reads
  RowStream* photoRows = nullptr;
  RowStream* compressedRows = nullptr;
  RowStream* resizedRows = nullptr;
  ByteStream* compressedBytes = nullptr;
  ByteStream* resizedBytes = nullptr;

  // A decoded picture is kept whole, since a pane shows it; so it may be
  // decoded in two halves at once.
  const bool halve = HalveDecodes();
  auto decode = [&](DecodeInput from, PreviewStep step) {
    RowStream* out = &rows.emplace_back(pipeline, RowStream::Keep::Whole);
    stepOf.emplace_back(AddDecodeStage(pipeline, from, {}, *out, halve), step);
    input = out;
    return out;
  };
  auto encode = [&](PreviewStep step) {
    ByteStream* out = &bytes.emplace_back(pipeline, ByteStream::Use::Hand);
    stepOf.emplace_back(AddEncodeStage(pipeline, *input, request.quality, nullptr, nullptr, *out), step);
    return out;
  };

  if (request.photoPath) {
    photoRows = decode({photo.data.get(), photo.size, nullptr}, PreviewStep::Photo);
  } else if (request.source) {
    input = &rows.emplace_back(pipeline, *request.source);
  }
  if (input) {
    compressedBytes = encode(PreviewStep::CompressEncode);
    compressedRows = decode({nullptr, 0, compressedBytes}, PreviewStep::CompressDecode);
  }
  if (request.resize) {
    if (!input) input = &rows.emplace_back(pipeline, *request.resizeSource);
    if (request.percentage < 100) {
      // The stretched picture no pane shows: a ring of its rows. A stretch
      // that fails fails the step that encodes it.
      RowStream* out = &rows.emplace_back(pipeline, RowStream::Keep::Ring);
      stepOf.emplace_back(AddStretchStage(pipeline, *input, request.percentage, *out), PreviewStep::ResizeEncode);
      input = out;
    }
    resizedBytes = encode(PreviewStep::ResizeEncode);
    resizedRows = decode({nullptr, 0, resizedBytes}, PreviewStep::ResizeDecode);
  }

  pipeline.Run();
  if (pipeline.FailedStage() >= 0) {
    for (const auto& [stage, step] : stepOf)
      if (stage <= pipeline.FailedStage()) result.failed = step;
    result.error = pipeline.Error();
  }
  if (photoRows && result.Reached(PreviewStep::Photo)) result.photo = photoRows->TakePicture();
  if (compressedBytes && result.Reached(PreviewStep::CompressEncode))
    result.compressedBytes = compressedBytes->TotalBytes();
  if (compressedRows && result.Reached(PreviewStep::CompressDecode)) result.compressed = compressedRows->TakePicture();
  if (resizedBytes && result.Reached(PreviewStep::ResizeEncode)) result.resizedBytes = resizedBytes->TotalBytes();
  if (resizedRows && result.Reached(PreviewStep::ResizeDecode)) result.resized = resizedRows->TakePicture();
  return result;
}

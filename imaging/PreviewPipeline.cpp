#include "imaging/PreviewPipeline.h"

#include <deque>
#include <utility>
#include <vector>

#include "imaging/CodecSteps.h"
#include "imaging/Pipeline.h"
#include "imaging/RestartDecode.h"
#include "imaging/Stages.h"
#include "imaging/StripCodec.h"

namespace {

// The update as one streamed pipeline; with photoOnly only the photo's
// decode.
PreviewResult RunStreamed(const PreviewRequest& request, const FileBytes& photo, bool photoOnly) {
  PreviewResult result;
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
  if (input && !photoOnly) {
    compressedBytes = encode(PreviewStep::CompressEncode);
    compressedRows = decode({nullptr, 0, compressedBytes}, PreviewStep::CompressDecode);
  }
  if (request.resize && !photoOnly) {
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

// With cores to spare the previews are coded in strips, one thread each
// (StripCodec.h): the same bytes counted and pixels shown, without the
// serial floor of one whole encode and decode. Pictures that code to
// nothing keep the streamed path, which reports them as it always has.
bool CodeInStrips() { return UsableCores() >= 4; }

bool StripsFit(const PreviewRequest& request) {
  const Bitmap* from = request.source ? request.source : request.resizeSource;
  if (request.photoPath) return true;  // a decoded photo is never empty
  if (!from || from->empty()) return false;
  return !request.resize ||
         (ScaledLength(from->width, request.percentage) > 0 && ScaledLength(from->height, request.percentage) > 0);
}

// The strips' previews into result; a failure ends it at its step.
void TakeStripPreviews(StripPreviews coded, PreviewResult& result) {
  if (coded.compressError) {
    result.failed = PreviewStep::CompressEncode;
    result.error = coded.compressError;
    return;
  }
  result.compressedBytes = coded.compressed.exactBytes;
  result.compressed = std::move(coded.compressed.decoded);
  if (coded.resizeError) {
    result.failed = PreviewStep::ResizeEncode;
    result.error = coded.resizeError;
    return;
  }
  result.resizedBytes = coded.resized.exactBytes;
  result.resized = std::move(coded.resized.decoded);
}

// A photo's load with its previews coded in strips as the photo's rows
// arrive from its decode, so that the load takes little longer than the
// decode; with a plan, the photo is decoded in its strips. Sets *again,
// with nothing made, when a strip of the plan warned or failed.
PreviewResult LoadWithStrips(const PreviewRequest& request, FileBytes& photo, const RestartPlan* plan,
                             bool* again) {
  PreviewResult result;
  Pipeline pipeline;
  RowStream photoRows(pipeline, RowStream::Keep::Whole);
  if (plan)
    AddRestartDecodeStages(pipeline, *plan, photoRows);
  else
    AddDecodeStage(pipeline, {photo.data.get(), photo.size, nullptr}, {}, photoRows, HalveDecodes());
  // Twice as many strips as cores: what the load still waits for once the
  // decode has ended are the strips of its last rows, and smaller strips
  // end sooner.
  StripPreviewStages strips(pipeline, photoRows, request.resize, request.percentage, request.quality,
                            UsableCores() * 2);
  pipeline.Run();
  const int failed = pipeline.FailedStage();
  if (plan && ((failed >= 0 && failed < strips.FirstStage()) || plan->Warned())) {
    *again = true;
    return result;
  }
  if (failed >= 0) {
    result.failed = failed < strips.FirstStage()         ? PreviewStep::Photo
                    : failed < strips.FirstResizeStage() ? PreviewStep::CompressEncode
                                                         : PreviewStep::ResizeEncode;
    result.error = pipeline.Error();
  }
  if (!result.Reached(PreviewStep::Photo)) return result;
  result.photo = photoRows.TakePicture();
  if (result.failed != PreviewStep::None) return result;
  if (!strips.Coded()) {
    // A photo too small for its resize preview: the streamed path reports
    // it as it always has.
    photo = FileBytes();
    PreviewRequest rest = request;
    rest.photoPath = nullptr;
    rest.source = &result.photo;
    PreviewResult streamed = RunStreamed(rest, photo, false);
    streamed.photo = std::move(result.photo);
    return streamed;
  }
  TakeStripPreviews(strips.Finish(), result);
  return result;
}

// A photo with restart markers where they can cut it is decoded in strips
// too, and a grayscale one that cannot be cut with its dither beside its
// decode (RestartDecode.h); should a strip's decoder warn (a cut one) or
// fail, the load is made again with today's decode, whose picture or error
// counts.
PreviewResult LoadInStrips(const PreviewRequest& request, FileBytes& photo) {
  bool again = false;
  {
    const RestartPlan plan = RestartPlan::Of(photo.data.get(), photo.size, UsableCores());
    if (plan.Runs()) {
      PreviewResult result = LoadWithStrips(request, photo, &plan, &again);
      if (!again) return result;
    }
  }
  return LoadWithStrips(request, photo, nullptr, &again);
}

}  // namespace

PreviewResult RunPreviewPipeline(const PreviewRequest& request) {
  FileBytes photo;
  if (request.photoPath) {
    try {
      photo = ReadWholeFile(*request.photoPath);
    } catch (...) {
      PreviewResult result;
      result.failed = PreviewStep::Photo;
      result.error = std::current_exception();
      return result;
    }
  }
  if (!CodeInStrips() || !StripsFit(request)) return RunStreamed(request, photo, false);

  if (request.photoPath) return LoadInStrips(request, photo);
  PreviewResult result;
  const Bitmap* source = request.source;
  const int cores = UsableCores();
  if (source) {
    TakeStripPreviews(CodePreviewsInStrips(*source, request.resize, request.percentage, request.quality, cores),
                      result);
  } else if (request.resize) {
    try {
      StripCoding coded =
          StretchEncodeDecodeInStrips(*request.resizeSource, request.percentage, request.quality, cores);
      result.resizedBytes = coded.exactBytes;
      result.resized = std::move(coded.decoded);
    } catch (...) {
      result.failed = PreviewStep::ResizeEncode;
      result.error = std::current_exception();
    }
  }
  return result;
}

// Each stage keeps its libjpeg object in one state struct owned by the stage
// function, which calls setjmp; libjpeg's error exit jumps back there and
// the function throws. Waits on the streams happen between libjpeg calls,
// never inside them, except the byte source's, which leaves by the error
// exit when the stage is cancelled.

#include "imaging/Stages.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "imaging/CodecSteps.h"
#include "imaging/JpegJump.h"
#include "imaging/RowStretch.h"

namespace {

struct DecodeState {
  jpeg_decompress_struct cinfo{};
  ErrorManager err;
  DecodeBounds bounds;
  std::vector<uint8_t*> rows;
  bool created = false;
  ~DecodeState() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

struct EncodeState {
  jpeg_compress_struct cinfo{};
  ErrorManager err;
  std::vector<JSAMPROW> rows;
  MetadataMarkers markers;
  bool created = false;
  ~EncodeState() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

// A decode over several stages at once: bands of bandRows rows, band j
// decoded by part j % parts. Written by part 0 before it starts the stream,
// read by the others after they have waited for that start.
struct SplitDecode {
  int stages = 1;  // parts added to the pipeline
  int parts = 1;   // parts that decode (the others end at once)
  int32_t bandRows = 0;
};

// Rows a band of a split decode into a ring holds: enough that a part's
// skips over the other parts' bands (entropy decoding only) are few.
constexpr int32_t kSplitBandRows = 64;

// Every part reads the same bytes and decodes its own bands exactly as one
// decoder would, skipping the others' (jpeg_skip_scanlines: entropy
// decoding only). Part 0 alone tells progressive and metadata; the part
// that decodes the last band finishes the data, so that an error or a
// warning at its end is still raised, and tells damaged. Without a plan
// there is one part, decoding every row.
void Decode(Pipeline& pipeline, DecodeInput input, int reader, const DecodeFacts& facts, RowStream& out,
            SplitDecode* plan, int part) {
  DecodeState state;
  try {
    state.rows.resize(size_t(kStreamBandRows));
  } catch (const std::bad_alloc&) {
    throw ImagingError(kOutOfMemoryMessage);
  }
  state.cinfo.err = InitErrorManager(state.err);
  if (ZUR_SETJMP(state.err.jump)) throw ErrorOf(state.err);

  jpeg_create_decompress(&state.cinfo);
  state.created = true;
  const bool keepMetadata = facts.metadata != nullptr && part == 0;
  // Bytes still arriving from our own encoder are bounded by that encoder:
  // no census of them is taken, and no metadata kept.
  if (input.stream) {
    ArmDecompressor(state.cinfo, state.bounds, nullptr, 0, false);
    state.cinfo.src = input.stream->Source(reader);
  } else {
    ArmDecompressor(state.cinfo, state.bounds, input.data, input.size, keepMetadata);
    jpeg_mem_src(&state.cinfo, input.data, static_cast<unsigned long>(input.size));
  }
  jpeg_read_header(&state.cinfo, TRUE);
  // Refused before libjpeg or we allocate anything picture-sized.
  CheckDecodeHeader(state.cinfo, state.bounds);
  if (part == 0) {
    if (facts.progressive) *facts.progressive = jpeg_has_multiple_scans(&state.cinfo) != 0;
    if (facts.metadata) *facts.metadata = MetadataOf(state.bounds.kept);
  } else {
    int32_t width = 0, height = 0;
    out.WaitForStart(&width, &height);
    if (part >= plan->parts) return;  // not split this far: the other parts decode every row
  }
  const unsigned denom = facts.fit ? ThumbnailScaleDenominator(state.cinfo.image_width, state.cinfo.image_height,
                                                               facts.fitWidth, facts.fitHeight)
                                   : 1;
  RowFormat format = ApplyDecodeSettings(&state.cinfo, denom);
  jpeg_start_decompress(&state.cinfo);
  NoteMissingScans(state.cinfo, state.bounds);
  StartRows(&state.cinfo, &format);
  const int32_t height = int32_t(state.cinfo.output_height);
  int parts = 1;
  int32_t bandRows = std::max(1, height);
  if (part == 0) {
    // Only a single-scan colour picture, on the pipeline's threads, is
    // split; bands fall on iMCU rows. A picture held whole is cut in two,
    // the second part taking fewer rows since it also entropy-decodes the
    // rows above them; a ring holds every part's band at once.
    if (plan && plan->stages > 1 && pipeline.Threaded() && !jpeg_has_multiple_scans(&state.cinfo) &&
        !format.gray && !format.fourChannels && height >= 128) {
      const int32_t lines = state.cinfo.max_v_samp_factor * DCTSIZE;
      if (out.HoldsWhole(height)) {
        parts = 2;
        bandRows = std::max(lines, height * 3 / 5 / lines * lines);
      } else {
        parts = plan->stages;
        bandRows = (kSplitBandRows + lines - 1) / lines * lines;
        out.SetWriterRows(parts * bandRows);
      }
    }
    if (plan) {
      plan->parts = parts;
      plan->bandRows = bandRows;
    }
    out.Start(int32_t(state.cinfo.output_width), height);
  } else {
    parts = plan->parts;
    bandRows = plan->bandRows;
  }
  for (int32_t first = int32_t(part) * bandRows; first < height; first += int32_t(parts) * bandRows) {
    const int32_t end = std::min(height, first + bandRows);
    const int32_t at = int32_t(state.cinfo.output_scanline);
    if (at < first) jpeg_skip_scanlines(&state.cinfo, JDIMENSION(first - at));
    while (int32_t(state.cinfo.output_scanline) < end) {
      const int32_t y = int32_t(state.cinfo.output_scanline);
      const int32_t count = std::min(kStreamBandRows, end - y);
      out.WaitForSpace(y + count);
      for (int32_t i = 0; i < count; ++i) state.rows[size_t(i)] = out.Row(y + i);
      const JDIMENSION got = ReadRgbRows(&state.cinfo, format, state.rows.data(), JDIMENSION(count));
      out.Publish(y, y + int32_t(got));
    }
  }
  if (height > 0 && (height - 1) / bandRows % parts != part) return;
  jpeg_finish_decompress(&state.cinfo);
  if (facts.damaged) *facts.damaged = state.bounds.dataWarnings > 0;
}

void Encode(RowStream& in, uint8_t quality, const bool* progressive, const JpegMetadata* metadata,
            ByteStream& out, FrameLayout* layout) {
  int32_t width = 0, height = 0;
  in.WaitForStart(&width, &height);
  if (width <= 0 || height <= 0) {  // zero bytes, libjpeg not started
    out.FinishEmpty();
    return;
  }
  EncodeState state;
  // Everything that allocates is prepared before libjpeg is started.
  try {
    state.rows.resize(size_t(kStreamBandRows) * 4);
    if (metadata) state.markers = BuildMetadataMarkers(*metadata);
  } catch (const std::bad_alloc&) {
    throw ImagingError(kOutOfMemoryMessage);
  }
  const bool isProgressive = progressive && *progressive;
  state.cinfo.err = InitErrorManager(state.err);
  if (ZUR_SETJMP(state.err.jump)) throw ErrorOf(state.err);

  jpeg_create_compress(&state.cinfo);
  state.created = true;
  state.cinfo.dest = out.Destination();
  SetUpEncoder(&state.cinfo, width, height, quality, isProgressive);
  jpeg_start_compress(&state.cinfo, TRUE);
  if (layout) *layout = FrameLayoutOf(state.cinfo);
  WriteMetadataMarkers(&state.cinfo, state.markers);
  const int32_t most = int32_t(state.rows.size());
  while (int32_t(state.cinfo.next_scanline) < height) {
    const int32_t first = int32_t(state.cinfo.next_scanline);
    const int32_t ready = in.WaitForRows(first, first + kStreamBandRows);
    const int32_t count = std::min(most, ready - first);
    // JSAMPROW is not const, but the compressor only reads the rows (and
    // copies them before jpeg_write_scanlines returns).
    for (int32_t i = 0; i < count; ++i) state.rows[size_t(i)] = const_cast<uint8_t*>(in.ReadRow(first + i));
    jpeg_write_scanlines(&state.cinfo, state.rows.data(), JDIMENSION(count));
    in.Release(int32_t(state.cinfo.next_scanline));
  }
  jpeg_finish_compress(&state.cinfo);
}

void Stretch(RowStream& in, int percentage, RowStream& out) {
  int32_t width = 0, height = 0;
  in.WaitForStart(&width, &height);
  const int32_t targetWidth = ScaledLength(width, percentage);
  const int32_t targetHeight = ScaledLength(height, percentage);
  if (targetWidth <= 0 || targetHeight <= 0 || width <= 0 || height <= 0) {
    out.Start(targetWidth, targetHeight);
    for (int32_t y = 0; y < height; y = in.WaitForRows(y, y + kStreamBandRows)) in.Release(y);
    in.Release(height);
    return;
  }
  RowStretcher stretcher(width, height, targetWidth, targetHeight);
  const int32_t taps = stretcher.RowCount();
  std::vector<const uint8_t*> rows(static_cast<size_t>(taps));
  out.Start(targetWidth, targetHeight);
  int32_t published = 0;
  for (int32_t y = 0; y < targetHeight; ++y) {
    const int32_t first = stretcher.FirstRow(y);
    in.WaitForRows(first, first + taps);
    for (int32_t k = 0; k < taps; ++k) rows[size_t(k)] = in.ReadRow(first + k);
    out.WaitForSpace(y + 1);
    stretcher.StretchRow(y, rows.data(), out.Row(y));
    if (y + 1 < targetHeight) in.Release(stretcher.FirstRow(y + 1));
    if (y + 1 - published >= kStreamBandRows || y + 1 == targetHeight) {
      out.Publish(published, y + 1);
      published = y + 1;
    }
  }
  in.Release(height);
}

}  // namespace

bool HalveDecodes() { return UsableCores() >= 8; }

int AddDecodeStage(Pipeline& pipeline, DecodeInput input, DecodeFacts facts, RowStream& out, bool split) {
  // A picture kept whole is cut in two; a ring in bands over three parts,
  // since each part also entropy-decodes every other part's rows.
  const int stages = !split || !HalveDecodes() ? 1 : out.KeptWhole() ? 2 : 4;
  std::shared_ptr<SplitDecode> plan;
  if (stages > 1) {
    plan = std::make_shared<SplitDecode>();
    plan->stages = stages;
  }
  int firstStage = -1;
  for (int part = 0; part < stages; ++part) {
    const int reader = input.stream ? input.stream->NewReader() : 0;
    auto body = [&pipeline, input, reader, facts, &out, plan, part] {
      Decode(pipeline, input, reader, facts, out, plan.get(), part);
    };
    const int stage = input.stream ? pipeline.Add(body, {input.stream}, {&out}) : pipeline.Add(body, {}, {&out});
    if (part == 0) firstStage = stage;
  }
  return firstStage;
}

int AddEncodeStage(Pipeline& pipeline, RowStream& in, uint8_t quality, const bool* progressive,
                   const JpegMetadata* metadata, ByteStream& out, FrameLayout* layout) {
  return pipeline.Add(
      [&in, quality, progressive, metadata, &out, layout] { Encode(in, quality, progressive, metadata, out, layout); },
      {&in}, {&out});
}

int AddStretchStage(Pipeline& pipeline, RowStream& in, int percentage, RowStream& out) {
  // The stretch holds one output row's window of source rows.
  in.SetReaderWindow([percentage](int32_t height) {
    const int32_t target = ScaledLength(height, percentage);
    return target > 0 ? StretchWindowRows(height, target) : kStreamBandRows;
  });
  return pipeline.Add([&in, percentage, &out] { Stretch(in, percentage, out); }, {&in}, {&out});
}

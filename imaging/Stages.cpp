// Each stage keeps its libjpeg object in one state struct owned by the stage
// function, which calls setjmp; libjpeg's error exit jumps back there and
// the function throws. Waits on the streams happen between libjpeg calls,
// never inside them, except the byte source's, which leaves by the error
// exit when the stage is cancelled.

#include "imaging/Stages.h"

#include <algorithm>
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

void Decode(DecodeInput input, const DecodeFacts& facts, RowStream& out) {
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
  // Bytes still arriving from our own encoder are bounded by that encoder:
  // no census of them is taken, and no metadata kept.
  if (input.stream) {
    ArmDecompressor(state.cinfo, state.bounds, nullptr, 0, false);
    state.cinfo.src = input.stream->Source();
  } else {
    ArmDecompressor(state.cinfo, state.bounds, input.data, input.size, facts.metadata != nullptr);
    jpeg_mem_src(&state.cinfo, input.data, static_cast<unsigned long>(input.size));
  }
  jpeg_read_header(&state.cinfo, TRUE);
  // Refused before libjpeg or we allocate anything picture-sized.
  CheckDecodeHeader(state.cinfo, state.bounds);
  if (facts.progressive) *facts.progressive = jpeg_has_multiple_scans(&state.cinfo) != 0;
  if (facts.metadata) *facts.metadata = MetadataOf(state.bounds.kept);

  const unsigned denom = facts.fit ? ThumbnailScaleDenominator(state.cinfo.image_width, state.cinfo.image_height,
                                                         facts.fitWidth, facts.fitHeight)
                             : 1;
  RowFormat format = ApplyDecodeSettings(&state.cinfo, denom);
  jpeg_start_decompress(&state.cinfo);
  StartRows(&state.cinfo, &format);
  const int32_t height = int32_t(state.cinfo.output_height);
  out.Start(int32_t(state.cinfo.output_width), height);
  while (int32_t(state.cinfo.output_scanline) < height) {
    const int32_t y = int32_t(state.cinfo.output_scanline);
    const int32_t count = std::min(kStreamBandRows, height - y);
    out.WaitForSpace(y + count);
    for (int32_t i = 0; i < count; ++i) state.rows[size_t(i)] = out.Row(y + i);
    const JDIMENSION got = ReadRgbRows(&state.cinfo, format, state.rows.data(), JDIMENSION(count));
    out.Publish(y, y + int32_t(got));
  }
  jpeg_finish_decompress(&state.cinfo);
  if (facts.damaged) *facts.damaged = state.bounds.dataWarnings > 0;
}

void Encode(RowStream& in, uint8_t quality, const bool* progressive, const JpegMetadata* metadata,
            ByteStream& out) {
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

int AddDecodeStage(Pipeline& pipeline, DecodeInput input, DecodeFacts facts, RowStream& out) {
  if (input.stream)
    return pipeline.Add([input, facts, &out] { Decode(input, facts, out); }, {input.stream}, {&out});
  return pipeline.Add([input, facts, &out] { Decode(input, facts, out); }, {}, {&out});
}

int AddEncodeStage(Pipeline& pipeline, RowStream& in, uint8_t quality, const bool* progressive,
                   const JpegMetadata* metadata, ByteStream& out) {
  return pipeline.Add([&in, quality, progressive, metadata, &out] { Encode(in, quality, progressive, metadata, out); },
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

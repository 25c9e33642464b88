// Each stage keeps its libjpeg object in one state struct owned by the stage
// function, which calls setjmp; libjpeg's error exit jumps back there and
// the function throws. Waits on the streams happen between libjpeg calls,
// never inside them, except the byte source's, which leaves by the error
// exit when the stage is cancelled.

#include "imaging/Stages.h"

#include <algorithm>
#include <string>
#include <vector>

#include "imaging/CodecSteps.h"
#include "imaging/JpegJump.h"
#include "imaging/RowStretch.h"

namespace {

// Rows a decoder asks libjpeg for at a time, and a decoder's or encoder's
// hand-off granularity.
constexpr int32_t kBandRows = 16;

struct DecodeStageState {
  jpeg_decompress_struct cinfo{};
  ErrorManager err;
  DecodeBounds bounds;
  std::vector<uint8_t*> rows;
  bool created = false;
  ~DecodeStageState() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

struct EncodeStageState {
  jpeg_compress_struct cinfo{};
  ErrorManager err;
  std::vector<JSAMPROW> rows;
  MetadataMarkers markers;
  bool created = false;
  ~EncodeStageState() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

}  // namespace

bool SplitDecodes() { return UsableCores() >= 8; }

void DecodeStage(Pipeline& pipeline, DecodeInput input, RowStream& out, bool* progressive,
                 JpegMetadata* metadata, int part, std::atomic<bool>* damaged) {
  DecodeStageState state;
  try {
    state.rows.resize(size_t(kBandRows));
  } catch (const std::bad_alloc&) {
    throw ImagingError(kOutOfMemoryMessage);
  }
  state.cinfo.err = InitErrorManager(state.err);
  if (ZUR_SETJMP(state.err.jump)) throw ErrorOf(state.err);

  jpeg_create_decompress(&state.cinfo);
  state.created = true;
  // Bytes still arriving from our own encoder are bounded by that encoder:
  // no census of them is taken.
  if (input.stream)
    ArmDecompressor(state.cinfo, state.bounds, nullptr, 0, false);
  else
    ArmDecompressor(state.cinfo, state.bounds, input.data, input.size, metadata != nullptr && part == 0);
  if (input.stream)
    state.cinfo.src = input.stream->Source(input.consumer);
  else
    jpeg_mem_src(&state.cinfo, input.data, static_cast<unsigned long>(input.size));
  jpeg_read_header(&state.cinfo, TRUE);
  CheckDecodeHeader(state.cinfo, state.bounds);

  int32_t first = 0, end = 0;
  if (part == 0) {
    if (progressive) *progressive = jpeg_has_multiple_scans(&state.cinfo) != 0;
    if (metadata) *metadata = MetadataOf(state.bounds.kept);
  } else {
    int32_t width = 0, height = 0;
    out.WaitForSplit(&width, &height, &first);
    if (first >= height) return;  // not split: part 0 decodes every row
  }

  RowFormat format = ApplyDecodeSettings(&state.cinfo, 1);
  jpeg_start_decompress(&state.cinfo);
  NoteMissingScans(state.cinfo, state.bounds);
  StartRows(&state.cinfo, &format);
  const int32_t height = int32_t(state.cinfo.output_height);
  if (part == 0) {
    end = height;
    if (out.SplitEnabled() && pipeline.Threaded() && !jpeg_has_multiple_scans(&state.cinfo) && !format.gray &&
        !format.fourChannels && height >= 128) {
      // Part 1 also entropy-decodes the rows it skips, so it takes fewer
      // rows; the split falls on an iMCU row.
      const int32_t lines = state.cinfo.max_v_samp_factor * DCTSIZE;
      end = std::max(lines, height * 3 / 5 / lines * lines);
    }
    out.Start(int32_t(state.cinfo.output_width), height, end);
  } else {
    end = height;
    jpeg_skip_scanlines(&state.cinfo, JDIMENSION(first));
  }
  while (int32_t(state.cinfo.output_scanline) < end) {
    const int32_t y = int32_t(state.cinfo.output_scanline);
    const int32_t count = std::min(kBandRows, end - y);
    if (part == 0) out.WaitForSpace(y + count);
    for (int32_t i = 0; i < count; ++i) state.rows[size_t(i)] = out.Row(y + i);
    const JDIMENSION got = ReadRgbRows(&state.cinfo, format, state.rows.data(), JDIMENSION(count));
    if (part == 0)
      out.Publish(y + int32_t(got));
    else
      out.PublishBottom(y + int32_t(got));
  }
  // The part that stops at the split leaves the rest to part 1, which
  // finishes the data.
  if (end == height) jpeg_finish_decompress(&state.cinfo);
  if (damaged && state.bounds.dataWarnings > 0) damaged->store(true);
}

void EncodeStage(RowStream& in, uint8_t quality, const bool* progressive,
                 const JpegMetadata* metadata, ByteStream& out) {
  int32_t width = 0, height = 0;
  in.WaitForStart(&width, &height);
  if (width <= 0 || height <= 0) {  // as EncodeJpeg: zero bytes, libjpeg not started
    out.FinishEmpty();
    return;
  }
  EncodeStageState state;
  try {
    state.rows.resize(size_t(kBandRows) * 4);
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
    const int32_t ready = in.WaitForRows(std::min(height, first + kBandRows));
    const int32_t count = std::min(most, ready - first);
    // JSAMPROW is not const, but the compressor only reads the rows (and
    // copies them before jpeg_write_scanlines returns).
    for (int32_t i = 0; i < count; ++i) state.rows[size_t(i)] = const_cast<uint8_t*>(in.ReadRow(first + i));
    jpeg_write_scanlines(&state.cinfo, state.rows.data(), JDIMENSION(count));
    in.Release(int32_t(state.cinfo.next_scanline));
  }
  jpeg_finish_compress(&state.cinfo);
}

void StretchStage(RowStream& in, int percentage, RowStream& out, int part) {
  int32_t width = 0, height = 0;
  in.WaitForStart(&width, &height);
  const int32_t targetWidth = ScaledLength(width, percentage);
  const int32_t targetHeight = ScaledLength(height, percentage);
  int32_t begin = 0, end = targetHeight;
  if (part == 1) {
    int32_t w = 0, h = 0;
    out.WaitForSplit(&w, &h, &begin);
    if (begin >= end) return;
  } else if (targetWidth <= 0 || targetHeight <= 0 || width <= 0 || height <= 0) {
    out.Start(targetWidth, targetHeight);
    for (int32_t y = 0; y < height; y = in.WaitForRows(y + kBandRows)) in.Release(y);
    in.Release(height);
    return;
  }
  RowStretcher stretcher(width, height, targetWidth, targetHeight);
  const int32_t taps = stretcher.RowCount();
  std::vector<const uint8_t*> rows(static_cast<size_t>(taps));
  if (part == 0) {
    // The input's ring must hold a whole window besides the band its
    // producer is writing (RowStream::RingRowsForStretch); else both would
    // wait forever.
    if (in.Capacity() < in.SplitRow() && in.Capacity() < taps + kBandRows)
      throw ImagingError("Stretch window of " + std::to_string(taps) + " rows exceeds its ring");
    // Part 1 takes the rows whose whole window lies in the decode's second
    // part.
    if (out.SplitEnabled() && in.SplitRow() < height) {
      end = 0;
      while (end < targetHeight && stretcher.FirstRow(end) < in.SplitRow()) ++end;
    }
    out.Start(targetWidth, targetHeight, end);
  }
  const bool split = in.SplitRow() < height;
  int32_t published = begin;
  for (int32_t y = begin; y < end; ++y) {
    const int32_t first = stretcher.FirstRow(y);
    if (split)
      in.WaitForRange(first, first + taps, part);
    else
      in.WaitForRows(first + taps);
    for (int32_t k = 0; k < taps; ++k) rows[size_t(k)] = in.ReadRow(first + k);
    if (part == 0) out.WaitForSpace(y + 1);
    stretcher.StretchRow(y, rows.data(), out.Row(y));
    if (part == 0 && y + 1 < targetHeight) in.Release(stretcher.FirstRow(y + 1));
    if (y + 1 - published >= kBandRows || y + 1 == end) {
      published = y + 1;
      if (part == 0)
        out.Publish(published);
      else
        out.PublishBottom(published);
    }
  }
  if (part == 0 && end == targetHeight) in.Release(height);
}

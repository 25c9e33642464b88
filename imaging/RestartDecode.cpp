// The restart-marked photo's strips (RestartDecode.h). Each libjpeg object
// lives in a state struct owned by the function that calls setjmp.

#include "imaging/RestartDecode.h"

#include <algorithm>
#include <memory>
#include <cstring>
#include <new>
#include <numeric>

#include "imaging/CodecSteps.h"
#include "imaging/DecodeBounds.h"
#include "imaging/JpegJump.h"

namespace {

// The gray levels of the codec's quantiser (ApplyDecodeSettings).
constexpr int kGrayLevels = 236;

struct HeaderState {
  jpeg_decompress_struct cinfo{};
  ErrorManager err;
  DecodeBounds bounds;
  bool created = false;
  ~HeaderState() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// What libjpeg reads in the header, for the plan.
struct Frame {
  int32_t width = 0, height = 0;
  int maxH = 0, maxV = 0;
  unsigned restartInterval = 0;
  bool gray = false;
  bool cuttable = false;  // one sequential Huffman scan with restarts
};

// Reads the header as every decoder of the pipeline does, with the file's
// bounds; true when it is of three colour components decoded to RGB, or a
// grayscale photo's one dithered, at full size. frame.cuttable when it is
// also one sequential Huffman scan with restarts of all its components
// (interleaved; a grayscale one sampled 1x1); only a grayscale photo is
// planned otherwise (decoded whole, the dither on its own stage).
bool ReadFrame(const uint8_t* data, size_t size, Frame& frame) {
  HeaderState state;
  state.cinfo.err = InitErrorManager(state.err);
  if (ZUR_SETJMP(state.err.jump)) return false;
  jpeg_create_decompress(&state.cinfo);
  state.created = true;
  ArmDecompressor(state.cinfo, state.bounds, data, size, false);
  jpeg_mem_src(&state.cinfo, data, static_cast<unsigned long>(size));
  if (jpeg_read_header(&state.cinfo, TRUE) != JPEG_HEADER_OK) return false;
  try {
    CheckDecodeHeader(state.cinfo, state.bounds);
  } catch (const std::exception&) {
    return false;  // today's decode refuses it, with its own message
  }
  const jpeg_decompress_struct& c = state.cinfo;
  bool cuttable = state.bounds.census.scans == 1 && !jpeg_has_multiple_scans(&state.cinfo) && !c.progressive_mode &&
                  !c.arith_code && c.comps_in_scan == c.num_components && c.restart_interval != 0 && c.Ss == 0 &&
                  c.Se == DCTSIZE2 - 1 && c.Ah == 0 && c.Al == 0;
  const RowFormat format = ApplyDecodeSettings(&state.cinfo, 1);
  if (format.fourChannels) return false;
  if (format.gray) {
    if (c.num_components != 1 || !c.quantize_colors || c.desired_number_of_colors != kGrayLevels ||
        c.dither_mode != JDITHER_FS)
      return false;
    cuttable = cuttable && c.max_h_samp_factor == 1 && c.max_v_samp_factor == 1;
  } else if (!cuttable || c.num_components != 3 || c.out_color_space != JCS_RGB) {
    return false;
  }
  frame.gray = format.gray;
  frame.cuttable = cuttable;
  frame.width = int32_t(c.image_width);
  frame.height = int32_t(c.image_height);
  frame.maxH = c.max_h_samp_factor;
  frame.maxV = c.max_v_samp_factor;
  frame.restartInterval = c.restart_interval;
  return frame.width > 0 && frame.height > 0 && frame.maxH > 0 && frame.maxV > 0;
}

// The header's segments from SOI to the end of SOS, each where the one
// before it ends (no fill bytes, nothing between them), with one baseline
// or extended sequential frame header. Sets the end of SOS, and makes the
// strips' header: the segments that decoding reads (all but APP1 to APP13,
// APP15 and comments, which libjpeg skips), with where its frame height is.
bool WalkHeader(const uint8_t* data, size_t size, size_t* headerEnd, std::vector<uint8_t>* header,
                size_t* heightAt) {
  if (size < 4 || data[0] != 0xFF || data[1] != 0xD8) return false;
  header->assign(data, data + 2);
  size_t at = 2;
  int frames = 0;
  for (;;) {
    if (at + 4 > size || data[at] != 0xFF) return false;
    const uint8_t marker = data[at + 1];
    const size_t length = size_t(data[at + 2]) << 8 | data[at + 3];
    if (marker == 0xFF || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD9) || length < 2 ||
        length > size - at - 2)
      return false;
    if (marker == 0xC0 || marker == 0xC1) {
      if (++frames > 1 || length < 8) return false;
      *heightAt = header->size() + 5;
    } else if (marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
      return false;  // another kind of frame
    }
    const bool skipped = (marker >= 0xE1 && marker <= 0xED) || marker == 0xEF || marker == 0xFE;
    if (!skipped) header->insert(header->end(), data + at, data + at + 2 + length);
    at += 2 + length;
    if (marker == 0xDA) {
      *headerEnd = at;
      return frames == 1;
    }
  }
}

// libjpeg's one-pass quantiser (jquant1.c) for one component: the colour
// map and index of 236 levels, and the Floyd-Steinberg dither, rows in
// turn, left to right and right to left by turns, its errors 16 times the
// value, as libjpeg keeps them.

class GrayDither {
 public:
  explicit GrayDither(int32_t width) : width_(width), errors_(size_t(width) + 2, 0) {
    constexpr int top = kGrayLevels - 1;
    for (int j = 0; j < kGrayLevels; ++j) map_[j] = uint8_t((j * MAXJSAMPLE + top / 2) / top);
    auto largest = [&](int j) { return ((2 * j + 1) * MAXJSAMPLE + top) / (2 * top); };
    int level = 0;
    for (int value = 0, k = largest(0); value <= MAXJSAMPLE; ++value) {
      while (value > k) k = largest(++level);
      index_[value] = uint8_t(level);
    }
  }

  // One row of gray samples into RGB.
  void Row(const uint8_t* gray, uint8_t* rgb) {
    const int dir = odd_ ? -1 : 1;
    int32_t x = odd_ ? width_ - 1 : 0;
    int16_t* error = odd_ ? errors_.data() + width_ + 1 : errors_.data();  // the column before
    int cur = 0, below = 0, belowPrevious = 0;
    for (int32_t n = width_; n > 0; --n) {
      cur = (cur + error[dir] + 8) >> 4;  // libjpeg's RIGHT_SHIFT: towards minus infinity
      cur = std::clamp(cur + int(gray[x]), 0, MAXJSAMPLE);
      const uint8_t level = index_[cur];
      const uint8_t value = map_[level];
      rgb[3 * size_t(x)] = rgb[3 * size_t(x) + 1] = rgb[3 * size_t(x) + 2] = value;
      cur -= value;
      const int belowNext = cur;
      const int delta = cur * 2;
      cur += delta;  // 3/16
      error[0] = int16_t(belowPrevious + cur);
      cur += delta;  // 5/16
      belowPrevious = below + cur;
      below = belowNext;
      cur += delta;  // 7/16
      x += dir;
      error += dir;
    }
    error[0] = int16_t(belowPrevious);
    odd_ = !odd_;
  }

 private:
  int32_t width_;
  std::vector<int16_t> errors_;
  bool odd_ = false;
  uint8_t map_[kGrayLevels] = {};
  uint8_t index_[MAXJSAMPLE + 1] = {};
};

struct StripDecodeState {
  jpeg_decompress_struct cinfo{};
  ErrorManager err;
  DecodeBounds bounds;
  bool created = false;
  ~StripDecodeState() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

}  // namespace

RestartPlan RestartPlan::Of(const uint8_t* data, size_t size, int strips) {
  RestartPlan plan;
  Frame frame;
  if (!data || !ReadFrame(data, size, frame)) return {};
  plan.data_ = data;
  plan.size_ = size;
  plan.width_ = frame.width;
  plan.height_ = frame.height;
  plan.mcuHeight_ = frame.maxV * DCTSIZE;
  plan.mcuRows_ = (frame.height + plan.mcuHeight_ - 1) / plan.mcuHeight_;
  const int32_t mcuWidth = frame.maxH * DCTSIZE;
  plan.mcusPerRow_ = uint64_t((frame.width + mcuWidth - 1) / mcuWidth);
  plan.interval_ = frame.restartInterval;
  plan.gray_ = frame.gray;
  // A grayscale photo not cut is decoded whole, as one strip of the file's
  // own bytes and bounds; any other is left to today's decode.
  auto notCut = [&plan] {
    if (!plan.gray_) return RestartPlan{};
    RestartPlan whole;
    whole.data_ = plan.data_;
    whole.size_ = plan.size_;
    whole.width_ = plan.width_;
    whole.height_ = plan.height_;
    whole.mcuHeight_ = plan.mcuHeight_;
    whole.mcuRows_ = plan.mcuRows_;
    whole.gray_ = true;
    whole.whole_ = true;
    try {
      whole.strips_.push_back({0, plan.mcuRows_, 0, plan.mcuRows_});
      whole.run_->decoded.assign(1, 0);
    } catch (const std::bad_alloc&) {
      return RestartPlan{};
    }
    return whole;
  };
  if (!frame.cuttable) return notCut();
  try {
    if (!WalkHeader(data, size, &plan.headerEnd_, &plan.header_, &plan.heightAt_)) return notCut();
  } catch (const std::bad_alloc&) {
    return notCut();
  }
  if ((int32_t(plan.header_[plan.heightAt_]) << 8 | plan.header_[plan.heightAt_ + 1]) != frame.height)
    return notCut();

  // A restart falls on the start of every `period`-th MCU row.
  const uint64_t period = plan.interval_ / std::gcd(plan.interval_, plan.mcusPerRow_);
  // Each strip decodes up to period + 1 MCU rows beside its own; strips
  // keep twice that at least, so the overlap costs at most half the work.
  const int32_t most = int32_t(std::min<uint64_t>(uint64_t(plan.mcuRows_) / (2 * (period + 1)), 1u << 16));
  const int count = std::min(strips, most);
  if (count < 2) return notCut();

  // Every restart marker, numbered in turn, then the end of the image.
  const uint64_t mcus = plan.mcusPerRow_ * uint64_t(plan.mcuRows_);
  const uint64_t expected = (mcus + plan.interval_ - 1) / plan.interval_ - 1;
  try {
    for (size_t at = plan.headerEnd_;;) {
      const void* found = std::memchr(data + at, 0xFF, size - at);
      if (!found) return notCut();
      at = size_t(static_cast<const uint8_t*>(found) - data);
      if (at + 1 >= size) return notCut();
      const uint8_t next = data[at + 1];
      if (next == 0x00) {
        at += 2;
      } else if (next >= 0xD0 && next <= 0xD7 && next - 0xD0 == int(plan.markers_.size() % 8) &&
                 plan.markers_.size() < expected) {
        plan.markers_.push_back(at);
        at += 2;
      } else if (next == 0xD9 && plan.markers_.size() == expected) {
        plan.eoiAt_ = at;
        break;
      } else {
        return notCut();
      }
    }
    plan.strips_.resize(size_t(count));
    plan.run_->decoded.assign(size_t(count), 0);
  } catch (const std::bad_alloc&) {
    return notCut();
  }
  for (int i = 0; i < count; ++i) {
    Strip& strip = plan.strips_[size_t(i)];
    auto start = [&](int k) { return int32_t(int64_t(plan.mcuRows_) * k / count / int64_t(period) * int64_t(period)); };
    strip.first = start(i);
    strip.end = i + 1 < count ? start(i + 1) : plan.mcuRows_;
    strip.decodeFirst = strip.first > 0 ? strip.first - int32_t(period) : 0;
    strip.decodeEnd = std::min(strip.end + 1, plan.mcuRows_);
  }
  return plan;
}

size_t RestartPlan::IntervalStart(size_t n) const { return n == 0 ? headerEnd_ : markers_[n - 1] + 2; }
size_t RestartPlan::IntervalEnd(size_t n) const { return n < markers_.size() ? markers_[n] : eoiAt_; }

std::vector<uint8_t> RestartPlan::StripBytes(int i) const {
  const Strip& strip = strips_[size_t(i)];
  const size_t n0 = size_t(uint64_t(strip.decodeFirst) * mcusPerRow_ / interval_);
  const size_t n1 = size_t((uint64_t(strip.decodeEnd) * mcusPerRow_ - 1) / interval_);
  const size_t from = IntervalStart(n0), to = IntervalEnd(n1);
  const int32_t height =
      strip.decodeEnd == mcuRows_ ? height_ - strip.decodeFirst * mcuHeight_ : (strip.decodeEnd - strip.decodeFirst) * mcuHeight_;
  std::vector<uint8_t> bytes;
  bytes.reserve(header_.size() + (to - from) + 2);
  bytes = header_;
  bytes[heightAt_] = uint8_t(height >> 8);
  bytes[heightAt_ + 1] = uint8_t(height);
  bytes.insert(bytes.end(), data_ + from, data_ + to);
  for (size_t n = n0; n < n1; ++n)
    bytes[markers_[n] - from + header_.size() + 1] = uint8_t(0xD0 + ((n - n0) & 7));
  bytes.push_back(0xFF);
  bytes.push_back(0xD9);
  return bytes;
}

void RestartPlan::DecodeStrip(int i, Pipeline& pipeline, RowStream& out) const {
  const Strip& strip = strips_[size_t(i)];
  std::vector<uint8_t> bytes, scratch;
  std::vector<uint8_t*> rows;
  try {
    if (!whole_) bytes = StripBytes(i);
    scratch.resize(size_t(width_) * 3);
    rows.resize(size_t(kStreamBandRows));
  } catch (const std::bad_alloc&) {
    throw ImagingError(kOutOfMemoryMessage);
  }
  const int32_t top = strip.decodeFirst * mcuHeight_;
  const int32_t keepFirst = strip.first * mcuHeight_;
  const int32_t keepEnd = std::min(strip.end * mcuHeight_, height_);
  Run& run = *run_;
  if (!gray_ && i == 0) {
    out.Start(width_, height_);
  } else if (!gray_) {
    int32_t width = 0, height = 0;
    out.WaitForStart(&width, &height);
  } else if (i == 0) {
    try {
      run.samples.resize(size_t(width_) * size_t(height_));
    } catch (const std::bad_alloc&) {
      throw ImagingError(kOutOfMemoryMessage);
    }
    auto lock = pipeline.Lock();
    run.started = true;
    pipeline.NotifyLocked();
  } else {
    auto lock = pipeline.Lock();
    pipeline.WaitLocked(lock, [&] { return run.started; });
  }
  auto rowAt = [&](int32_t y) { return gray_ ? run.samples.data() + size_t(y) * size_t(width_) : out.Row(y); };

  StripDecodeState state;
  state.cinfo.err = InitErrorManager(state.err);
  if (ZUR_SETJMP(state.err.jump)) throw ErrorOf(state.err);
  jpeg_create_decompress(&state.cinfo);
  state.created = true;
  if (whole_) {
    // The file itself, with its own bounds, as today's decode reads it.
    ArmDecompressor(state.cinfo, state.bounds, data_, size_, false);
    jpeg_mem_src(&state.cinfo, data_, static_cast<unsigned long>(size_));
  } else {
    // The whole file's header passed its bounds; the strip is a part of it.
    ArmDecompressor(state.cinfo, state.bounds, nullptr, 0, false);
    jpeg_mem_src(&state.cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  }
  jpeg_read_header(&state.cinfo, TRUE);
  CheckDecodeHeader(state.cinfo, state.bounds);
  RowFormat format = ApplyDecodeSettings(&state.cinfo, 1);
  if (gray_) {
    // The samples themselves: the dither comes after, over the whole picture.
    state.cinfo.quantize_colors = FALSE;
    format.gray = false;
  }
  jpeg_start_decompress(&state.cinfo);
  StartRows(&state.cinfo, &format);
  while (int32_t(state.cinfo.output_scanline) + top < keepEnd) {
    const int32_t y = int32_t(state.cinfo.output_scanline) + top;
    if (y < keepFirst) {
      rows[0] = scratch.data();
      ReadRgbRows(&state.cinfo, format, rows.data(), 1);
      continue;
    }
    const int32_t count = std::min(kStreamBandRows, keepEnd - y);
    for (int32_t k = 0; k < count; ++k) rows[size_t(k)] = rowAt(y + k);
    const JDIMENSION got = ReadRgbRows(&state.cinfo, format, rows.data(), JDIMENSION(count));
    if (!gray_) {
      out.Publish(y, y + int32_t(got));
    } else {
      auto lock = pipeline.Lock();
      run.decoded[size_t(i)] = y + int32_t(got);
      pipeline.NotifyLocked();
    }
  }
  // The last strip reads the data to its end, as the whole decode does;
  // the others stop after their own rows.
  if (i + 1 == Count())
    jpeg_finish_decompress(&state.cinfo);
  else
    jpeg_abort_decompress(&state.cinfo);
  // A whole file's warnings are today's decode's own: its samples are too.
  if (!whole_ && state.bounds.dataWarnings > 0) run.warned.store(true);
}

void RestartPlan::Dither(Pipeline& pipeline, RowStream& out) const {
  Run& run = *run_;
  std::unique_ptr<GrayDither> dither;
  try {
    dither = std::make_unique<GrayDither>(width_);
  } catch (const std::bad_alloc&) {
    throw ImagingError(kOutOfMemoryMessage);
  }
  out.Start(width_, height_);
  size_t strip = 0;
  for (int32_t y = 0; y < height_;) {
    while (y >= std::min(strips_[strip].end * mcuHeight_, height_)) ++strip;
    int32_t ready = 0;
    {
      auto lock = pipeline.Lock();
      pipeline.WaitLocked(lock, [&] { return run.decoded[strip] > y; });
      ready = run.decoded[strip];
    }
    const int32_t end = std::min(ready, y + kStreamBandRows);
    for (int32_t row = y; row < end; ++row)
      dither->Row(run.samples.data() + size_t(row) * size_t(width_), out.Row(row));
    out.Publish(y, end);
    y = end;
  }
}

int AddRestartDecodeStages(Pipeline& pipeline, const RestartPlan& plan, RowStream& out) {
  int first = -1;
  for (int i = 0; i < plan.Count(); ++i) {
    const int stage = pipeline.Add([&plan, &pipeline, &out, i] { plan.DecodeStrip(i, pipeline, out); }, {},
                                   {&out});
    if (i == 0) first = stage;
  }
  if (plan.Gray()) pipeline.Add([&plan, &pipeline, &out] { plan.Dither(pipeline, out); }, {}, {&out});
  return first;
}

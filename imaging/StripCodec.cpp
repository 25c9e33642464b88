// Strips of MCU rows encoded and decoded on threads of their own, and the
// one exact stream entropy-coded from their coefficients (StripCodec.h).
//
// Each libjpeg object lives in a state struct owned by the function that
// calls setjmp; libjpeg's error exit longjmps there and the function throws.
// The threads catch what their strip throws and hand it to the caller.

#include "imaging/StripCodec.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "imaging/CodecSteps.h"
#include "imaging/DecodeBounds.h"
#include "imaging/JpegJump.h"

namespace {

// The encoder's MCU is 16 x 16 pixels (4:2:0).
constexpr int kMcuHeight = 16;
constexpr int kComponents = 3;

// A destination that grows a JpegBytes, or only counts the bytes (out null)
// through a fixed buffer.
struct Destination {
  jpeg_destination_mgr pub{};
  JpegBytes* out = nullptr;
  size_t counted = 0;
  std::vector<uint8_t> chunk;
};

void Grow(j_compress_ptr cinfo, size_t newSize) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  const size_t used = dest->out->size() - dest->pub.free_in_buffer;
  try {
    dest->out->resize(newSize);
  } catch (const std::exception&) {
    FailWith(reinterpret_cast<j_common_ptr>(cinfo), kOutOfMemoryMessage);
  }
  dest->pub.next_output_byte = dest->out->data() + used;
  dest->pub.free_in_buffer = dest->out->size() - used;
}

void InitDest(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  dest->counted = 0;
  if (dest->out) {
    dest->out->clear();
    dest->pub.free_in_buffer = 0;
    Grow(cinfo, 65536);
  } else {
    dest->pub.next_output_byte = dest->chunk.data();
    dest->pub.free_in_buffer = dest->chunk.size();
  }
}

boolean EmptyDest(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  // Called only with the buffer full.
  if (dest->out) {
    dest->pub.free_in_buffer = 0;
    Grow(cinfo, dest->out->size() * 2);
  } else {
    dest->counted += dest->chunk.size();
    dest->pub.next_output_byte = dest->chunk.data();
    dest->pub.free_in_buffer = dest->chunk.size();
  }
  return TRUE;
}

void TermDest(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  if (dest->out) {
    dest->out->resize(dest->out->size() - dest->pub.free_in_buffer);
    dest->counted = dest->out->size();
  } else {
    dest->counted += dest->chunk.size() - dest->pub.free_in_buffer;
  }
}

// Prepared before libjpeg starts (it allocates).
void PrepareDestination(Destination& dest, JpegBytes* out) {
  dest.out = out;
  if (!out) dest.chunk.resize(65536);
  dest.pub.init_destination = InitDest;
  dest.pub.empty_output_buffer = EmptyDest;
  dest.pub.term_destination = TermDest;
}

// One strip: the MCU rows [first, end) it keeps, and the picture rows
// [top, bottom) it encodes (one MCU row more on each side where there is
// one).
struct Strip {
  int first = 0, end = 0;
  int top = 0, bottom = 0;
  JpegBytes bytes;
};

// The whole picture's coefficient rows, per component, and each
// component's sampling and size in blocks.
struct WholeCoefficients {
  JBLOCKARRAY rows[kComponents] = {};
  int vSamp[kComponents] = {};
  JDIMENSION widthInBlocks[kComponents] = {};
  JDIMENSION heightInBlocks[kComponents] = {};
};

// ---- a strip's encode

struct StripEncodeState {
  jpeg_compress_struct cinfo{};
  ErrorManager err;
  Destination dest;
  std::vector<JSAMPROW> rows;
  bool created = false;
  ~StripEncodeState() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

void EncodeStrip(const Bitmap& source, uint8_t quality, Strip& strip) {
  StripEncodeState state;
  const int height = strip.bottom - strip.top;
  const size_t stride = size_t(source.width) * 3;
  try {
    state.rows.resize(size_t(height));
    PrepareDestination(state.dest, &strip.bytes);
  } catch (const std::bad_alloc&) {
    throw ImagingError(kOutOfMemoryMessage);
  }
  auto* base = const_cast<uint8_t*>(source.pixels.data()) + size_t(strip.top) * stride;
  for (int y = 0; y < height; ++y) state.rows[size_t(y)] = base + size_t(y) * stride;

  state.cinfo.err = InitErrorManager(state.err);
  if (ZUR_SETJMP(state.err.jump)) throw ErrorOf(state.err);
  jpeg_create_compress(&state.cinfo);
  state.created = true;
  state.cinfo.dest = &state.dest.pub;
  SetUpEncoder(&state.cinfo, source.width, height, quality, false);
  jpeg_start_compress(&state.cinfo, TRUE);
  while (state.cinfo.next_scanline < state.cinfo.image_height) {
    const JDIMENSION done = state.cinfo.next_scanline;
    jpeg_write_scanlines(&state.cinfo, state.rows.data() + done, state.cinfo.image_height - done);
  }
  jpeg_finish_compress(&state.cinfo);
}

// ---- a strip's decodes

struct StripDecodeState {
  jpeg_decompress_struct cinfo{};
  ErrorManager err;
  DecodeBounds bounds;
  std::vector<uint8_t> scratch;
  std::vector<uint8_t*> rows;
  bool created = false;
  ~StripDecodeState() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

// Opens the strip's bytes, our own encoder's.
void OpenStrip(StripDecodeState& state, const Strip& strip) {
  jpeg_create_decompress(&state.cinfo);
  state.created = true;
  ArmDecompressor(state.cinfo, state.bounds, nullptr, 0, false);
  jpeg_mem_src(&state.cinfo, strip.bytes.data(), static_cast<unsigned long>(strip.bytes.size()));
  jpeg_read_header(&state.cinfo, TRUE);
}

// Copies the coefficients of the strip's own MCU rows into the whole
// picture's.
void CopyCoefficients(const Strip& strip, const WholeCoefficients& whole) {
  StripDecodeState state;
  state.cinfo.err = InitErrorManager(state.err);
  if (ZUR_SETJMP(state.err.jump)) throw ErrorOf(state.err);
  OpenStrip(state, strip);
  CheckDecodeHeader(state.cinfo, state.bounds);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&state.cinfo);
  const int stripFirst = strip.top / kMcuHeight;
  for (int c = 0; c < kComponents; ++c) {
    const jpeg_component_info& comp = state.cinfo.comp_info[c];
    const JDIMENSION v = JDIMENSION(whole.vSamp[c]);
    const JDIMENSION from = JDIMENSION(strip.first - stripFirst) * v;
    const JDIMENSION to = std::min(JDIMENSION(strip.end - stripFirst) * v, comp.height_in_blocks);
    const JDIMENSION target = JDIMENSION(strip.first) * v;
    const size_t rowBytes = size_t(whole.widthInBlocks[c]) * sizeof(JBLOCK);
    for (JDIMENSION r = from; r < to && target + (r - from) < whole.heightInBlocks[c]; ++r) {
      JBLOCKARRAY row = (*state.cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&state.cinfo),
                                                               arrays[c], r, 1, FALSE);
      std::memcpy(whole.rows[c][target + (r - from)], row[0], rowBytes);
    }
  }
}

// Decodes the strip's own picture rows into out; the overlap rows above go
// to a scratch row, and the decode stops after its last own row.
void DecodeStrip(const Strip& strip, Bitmap& out) {
  StripDecodeState state;
  const int keepFirst = strip.first * kMcuHeight;
  const int keepEnd = std::min(strip.end * kMcuHeight, out.height);
  const size_t stride = size_t(out.width) * 3;
  try {
    state.scratch.resize(stride);
    state.rows.resize(size_t(strip.bottom - strip.top));
  } catch (const std::bad_alloc&) {
    throw ImagingError(kOutOfMemoryMessage);
  }
  for (int y = strip.top; y < strip.bottom; ++y)
    state.rows[size_t(y - strip.top)] =
        y >= keepFirst && y < keepEnd ? out.pixels.data() + size_t(y) * stride : state.scratch.data();

  state.cinfo.err = InitErrorManager(state.err);
  if (ZUR_SETJMP(state.err.jump)) throw ErrorOf(state.err);
  OpenStrip(state, strip);
  CheckDecodeHeader(state.cinfo, state.bounds);
  RowFormat format = ApplyDecodeSettings(&state.cinfo, 1);
  jpeg_start_decompress(&state.cinfo);
  StartRows(&state.cinfo, &format);
  const JDIMENSION end = JDIMENSION(keepEnd - strip.top);
  while (state.cinfo.output_scanline < end) {
    const JDIMENSION at = state.cinfo.output_scanline;
    // Overlap rows one at a time into the scratch row.
    const JDIMENSION most = int(at) + strip.top < keepFirst ? 1 : end - at;
    ReadRgbRows(&state.cinfo, format, state.rows.data() + at, most);
  }
  // What is left of the strip (the overlap below) is not needed.
  jpeg_abort_decompress(&state.cinfo);
}

// ---- the exact stream

struct ExactState {
  jpeg_compress_struct cinfo{};
  ErrorManager err;
  Destination dest;
  jvirt_barray_ptr arrays[kComponents] = {};
  bool created = false;
  ~ExactState() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

// Sets up the stream EncodeJpeg would write, with coefficient arrays for
// the whole picture that the strips fill, and writes its headers.
void StartExact(ExactState& state, const Bitmap& source, uint8_t quality, WholeCoefficients& whole) {
  state.cinfo.err = InitErrorManager(state.err);
  if (ZUR_SETJMP(state.err.jump)) throw ErrorOf(state.err);
  jpeg_create_compress(&state.cinfo);
  state.created = true;
  state.cinfo.dest = &state.dest.pub;
  SetUpEncoder(&state.cinfo, source.width, source.height, quality, false);
  int maxH = 1, maxV = 1;
  for (int c = 0; c < kComponents; ++c) {
    maxH = std::max(maxH, state.cinfo.comp_info[c].h_samp_factor);
    maxV = std::max(maxV, state.cinfo.comp_info[c].v_samp_factor);
  }
  auto* common = reinterpret_cast<j_common_ptr>(&state.cinfo);
  for (int c = 0; c < kComponents; ++c) {
    const jpeg_component_info& comp = state.cinfo.comp_info[c];
    // As libjpeg sizes a component (jdiv_round_up in its initial set-up).
    whole.widthInBlocks[c] = JDIMENSION((long(source.width) * comp.h_samp_factor + maxH * DCTSIZE - 1) /
                                        (maxH * DCTSIZE));
    whole.heightInBlocks[c] = JDIMENSION((long(source.height) * comp.v_samp_factor + maxV * DCTSIZE - 1) /
                                         (maxV * DCTSIZE));
    whole.vSamp[c] = comp.v_samp_factor;
    const JDIMENSION width = JDIMENSION((whole.widthInBlocks[c] + comp.h_samp_factor - 1) / comp.h_samp_factor *
                                        comp.h_samp_factor);
    const JDIMENSION height = JDIMENSION((whole.heightInBlocks[c] + comp.v_samp_factor - 1) /
                                         comp.v_samp_factor * comp.v_samp_factor);
    state.arrays[c] = (*state.cinfo.mem->request_virt_barray)(common, JPOOL_IMAGE, FALSE, width, height, height);
  }
  jpeg_write_coefficients(&state.cinfo, state.arrays);
  for (int c = 0; c < kComponents; ++c) {
    const JDIMENSION height = JDIMENSION((whole.heightInBlocks[c] + whole.vSamp[c] - 1) / whole.vSamp[c] *
                                         whole.vSamp[c]);
    whole.rows[c] = (*state.cinfo.mem->access_virt_barray)(common, state.arrays[c], 0, height, TRUE);
  }
}

// Entropy-codes the filled coefficients.
void FinishExact(ExactState& state) {
  if (ZUR_SETJMP(state.err.jump)) throw ErrorOf(state.err);
  jpeg_finish_compress(&state.cinfo);
}

// Runs task(i) for every i in [0, count), each on a thread of its own (on
// the calling thread when one cannot be started), while the caller goes
// on; Join waits for them and rethrows the first failure in strip order.
class Workers {
 public:
  template <class Task>
  void Start(int count, Task task) {
    errors_.assign(size_t(count), nullptr);
    for (int i = 0; i < count; ++i) {
      auto run = [this, task, i] {
        try {
          task(i);
        } catch (...) {
          errors_[size_t(i)] = std::current_exception();
        }
      };
      try {
        threads_.emplace_back(run);
      } catch (const std::system_error&) {
        run();
      }
    }
  }
  void Join() {
    for (auto& thread : threads_) thread.join();
    threads_.clear();
    for (auto& error : errors_)
      if (error) std::rethrow_exception(error);
  }
  ~Workers() {
    for (auto& thread : threads_) thread.join();
  }

 private:
  std::vector<std::thread> threads_;
  std::vector<std::exception_ptr> errors_;
};

}  // namespace

StripCoding EncodeDecodeInStrips(const Bitmap& source, uint8_t quality, int threads, bool keepStream) {
  StripCoding coding;
  if (source.empty()) return coding;
  if (source.pixels.size() < size_t(source.width) * 3 * size_t(source.height))
    throw ImagingError("Bitmap holds fewer pixels than its size");

  const int mcuRows = (source.height + kMcuHeight - 1) / kMcuHeight;
  const int count = std::clamp(threads, 1, mcuRows);
  std::vector<Strip> strips;
  ExactState exact;
  WholeCoefficients whole;
  try {
    strips.resize(size_t(count));
    PrepareDestination(exact.dest, keepStream ? &coding.exactStream : nullptr);
    coding.decoded = Bitmap::Uninitialised(source.width, source.height);
  } catch (const std::bad_alloc&) {
    throw ImagingError(kOutOfMemoryMessage);
  }
  for (int i = 0; i < count; ++i) {
    Strip& strip = strips[size_t(i)];
    strip.first = int(int64_t(mcuRows) * i / count);
    strip.end = int(int64_t(mcuRows) * (i + 1) / count);
    strip.top = std::max(strip.first - 1, 0) * kMcuHeight;
    strip.bottom = std::min((strip.end + 1) * kMcuHeight, source.height);
  }
  StartExact(exact, source, quality, whole);

  auto each = [&](auto task) {
    if (count == 1) {
      task(0);
      return;
    }
    Workers workers;
    workers.Start(count, task);
    workers.Join();
  };
  each([&](int i) {
    EncodeStrip(source, quality, strips[size_t(i)]);
    CopyCoefficients(strips[size_t(i)], whole);
  });
  // The one serial part, the exact stream's entropy coding, beside the
  // strips' decodes.
  if (count == 1) {
    FinishExact(exact);
    DecodeStrip(strips[0], coding.decoded);
  } else {
    Workers workers;
    workers.Start(count, [&](int i) { DecodeStrip(strips[size_t(i)], coding.decoded); });
    FinishExact(exact);
    workers.Join();
  }
  coding.exactBytes = exact.dest.counted;
  return coding;
}

// Strips of MCU rows encoded and decoded on threads of their own, and the
// exact stream put together from the bits each strip codes of its own rows
// (StripCodec.h).
//
// Each libjpeg object lives in a state struct owned by the function that
// calls setjmp; libjpeg's error exit longjmps there and the function throws.
// The threads catch what their strip throws and hand it to the caller.

#include "imaging/StripCodec.h"

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <cstring>
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging/CodecSteps.h"
#include "imaging/DecodeBounds.h"
#include "imaging/JpegJump.h"
#include "imaging/Pipeline.h"
#include "imaging/RowStretch.h"

// libjpeg's entropy encoder module, as its jpegint.h declares it (not an
// installed header everywhere): the strip encoder stands in for its
// encode_mcu.
struct jpeg_entropy_encoder {
  void (*start_pass)(j_compress_ptr cinfo, boolean gather_statistics);
  boolean (*encode_mcu)(j_compress_ptr cinfo, JBLOCKROW* MCU_data);
  void (*finish_pass)(j_compress_ptr cinfo);
};

namespace {

// The encoder's MCU is 16 x 16 pixels (4:2:0).
constexpr int kMcuHeight = 16;
constexpr int kComponents = 3;

// A destination that grows a JpegBytes, doubling it when full.
struct Destination {
  jpeg_destination_mgr pub{};
  JpegBytes* out = nullptr;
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
  dest->out->clear();
  dest->pub.free_in_buffer = 0;
  Grow(cinfo, 65536);
}

boolean EmptyDest(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  // Called only with the buffer full.
  dest->pub.free_in_buffer = 0;
  Grow(cinfo, dest->out->size() * 2);
  return TRUE;
}

void TermDest(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<Destination*>(cinfo->dest);
  dest->out->resize(dest->out->size() - dest->pub.free_in_buffer);
}

void PrepareDestination(Destination& dest, JpegBytes* out) {
  dest.out = out;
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
  // The strip's scan, unstuffed; its own MCU rows' bits, from bit origin
  // on, are the whole picture's scan's bits for those rows.
  std::vector<uint8_t> bits;
  uint64_t origin = 0;  // where in bits the own rows start
  uint64_t bitCount = 0;
  // runs[r]: the positions p = r (mod 8) in [origin, origin + bitCount - 8]
  // where 8 one bits start: the 0xFF bytes of the own rows, placed in the
  // scan so that their bytes start at such positions.
  uint64_t runs[8] = {};
  // The first strip's: the whole picture's headers, which differ from the
  // strip's only in the height, and their length.
  JpegBytes header;
  size_t headerLength = 0;
};

// The length of a strip JPEG's headers, up to the end of its SOS segment:
// the whole picture's stream has headers of the same length.
size_t HeaderLength(const JpegBytes& bytes) {
  size_t at = 2;
  while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
    const size_t length = size_t(bytes[at + 2]) << 8 | bytes[at + 3];
    if (bytes[at + 1] == 0xDA) return at + 2 + length;
    at += 2 + length;
  }
  throw ImagingError("Strip has no scan");
}

// Sets the frame header's height (SOF0 to SOF2) in headers.
void SetFrameHeight(JpegBytes& header, int height) {
  size_t at = 2;
  while (at + 9 <= header.size() && header[at] == 0xFF) {
    const size_t length = size_t(header[at + 2]) << 8 | header[at + 3];
    if (header[at + 1] >= 0xC0 && header[at + 1] <= 0xC2) {
      header[at + 5] = uint8_t(height >> 8);
      header[at + 6] = uint8_t(height);
      return;
    }
    at += 2 + length;
  }
}

// The zigzag order in which a block's coefficients are coded.
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A Huffman table as codes per symbol, made as libjpeg makes its own
// (jpeg_make_c_derived_tbl).
struct HuffmanCodes {
  uint32_t code[256] = {};
  uint8_t size[256] = {};
};

void DeriveCodes(const JHUFF_TBL& table, HuffmanCodes& codes) {
  uint8_t sizes[257];
  int count = 0;
  for (int length = 1; length <= 16; ++length)
    for (int i = 0; i < table.bits[length] && count < 256; ++i) sizes[count++] = uint8_t(length);
  sizes[count] = 0;
  uint32_t code = 0;
  int size = sizes[0];
  for (int p = 0; sizes[p];) {
    while (sizes[p] == size) {
      codes.code[table.huffval[p]] = code++;
      codes.size[table.huffval[p]] = uint8_t(size);
      ++p;
    }
    code <<= 1;
    ++size;
  }
}

// Bits written most significant first into bytes without stuffing (the
// stuffing depends on where in the whole stream they land), 32 at a time
// into a buffer that has room for them.
struct BitWriter {
  uint8_t* out = nullptr;
  uint64_t buffer = 0;
  int count = 0;  // bits in buffer, below 32 between calls
  // size <= 32; bits holds no more than size bits.
  void Put(uint64_t bits, int size) {
    buffer = (buffer << size) | bits;
    count += size;
    if (count >= 32) {
      count -= 32;
      const uint32_t word = uint32_t(buffer >> count);
      out[0] = uint8_t(word >> 24);
      out[1] = uint8_t(word >> 16);
      out[2] = uint8_t(word >> 8);
      out[3] = uint8_t(word);
      out += 4;
    }
  }
  // Writes the bits left, the last byte filled with one bits as the codec
  // pads a scan.
  void Flush() {
    while (count >= 8) {
      count -= 8;
      *out++ = uint8_t(buffer >> count);
    }
    if (count > 0) *out++ = uint8_t(buffer << (8 - count) | ((1u << (8 - count)) - 1));
    count = 0;
  }
};

struct ComponentCodes {
  const HuffmanCodes* dc = nullptr;
  const HuffmanCodes* ac = nullptr;
};

// Bit k set where the block's k-th coefficient in zigzag order is not zero,
// found without walking all 64: the natural-order mask (eight rows of
// eight), each row's byte turned into its zigzag bits by a table.
struct ZigzagRowTables {
  uint64_t bits[8][256] = {};
  constexpr ZigzagRowTables() {
    int position[64] = {};
    for (int k = 0; k < 64; ++k) position[kZigzag[k]] = k;
    for (int row = 0; row < 8; ++row)
      for (int value = 0; value < 256; ++value)
        for (int j = 0; j < 8; ++j)
          if (value >> j & 1) bits[row][value] |= uint64_t(1) << position[row * 8 + j];
  }
};
constexpr ZigzagRowTables kZigzagRows{};

inline uint64_t NonzeroInZigzagOrder(const JCOEF* block) {
  uint64_t natural = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < 64; i += 16) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i + 8));
    // Saturating packs keep a non-zero coefficient non-zero.
    const __m128i isZero = _mm_cmpeq_epi8(_mm_packs_epi16(low, high), zero);
    natural |= uint64_t(~unsigned(_mm_movemask_epi8(isZero)) & 0xFFFFu) << i;
  }
#else
  for (int i = 0; i < 64; ++i) natural |= uint64_t(block[i] != 0) << i;
#endif
  uint64_t zigzag = 0;
  for (int row = 0; row < 8; ++row) zigzag |= kZigzagRows.bits[row][(natural >> (row * 8)) & 0xFF];
  return zigzag;
}

// The bits of a value of nbits magnitude bits, as the codec writes them
// (negative values one less, in two's complement).
inline int MagnitudeBits(int value) {
  const unsigned magnitude = unsigned(value < 0 ? -value : value);
  return magnitude ? 32 - __builtin_clz(magnitude) : 0;
}

void CodeBlock(BitWriter& bits, const JCOEF* block, int& lastDc, const ComponentCodes& codes) {
  const int diff = block[0] - lastDc;
  lastDc = block[0];
  int nbits = MagnitudeBits(diff);
  uint64_t extra = uint64_t(uint32_t(diff < 0 ? diff - 1 : diff) & ((1u << nbits) - 1));
  bits.Put(uint64_t(codes.dc->code[nbits]) << nbits | extra, codes.dc->size[nbits] + nbits);

  uint64_t nonzero = NonzeroInZigzagOrder(block) & ~uint64_t(1);
  int last = 0;
  while (nonzero) {
    const int k = __builtin_ctzll(nonzero);
    nonzero &= nonzero - 1;
    int run = k - last - 1;
    last = k;
    while (run > 15) {
      bits.Put(codes.ac->code[0xF0], codes.ac->size[0xF0]);
      run -= 16;
    }
    const int value = block[kZigzag[k]];
    nbits = MagnitudeBits(value);
    extra = uint64_t(uint32_t(value < 0 ? value - 1 : value) & ((1u << nbits) - 1));
    const int symbol = (run << 4) + nbits;
    bits.Put(uint64_t(codes.ac->code[symbol]) << nbits | extra, codes.ac->size[symbol] + nbits);
  }
  if (last != 63) bits.Put(codes.ac->code[0], codes.ac->size[0]);
}

// ---- a strip's encode

// The strip encoder's Huffman coding, in place of libjpeg's (which would
// code the same MCUs with the same tables to the same bits): the bits are
// kept unstuffed, so that the own rows' part of them can be placed in the
// whole picture's scan, and written stuffed as the strip's scan when the
// pass ends.
struct StripHuffman {
  HuffmanCodes dc[NUM_HUFF_TBLS], ac[NUM_HUFF_TBLS];
  ComponentCodes codes[kComponents];
  int lastDc[kComponents] = {};
  JDIMENSION mcu = 0;  // MCUs coded so far
  JDIMENSION ownFirst = 0, ownEnd = 0;  // the own MCU rows, in the strip's picture
  Strip* strip = nullptr;
  BitWriter writer;
  uint64_t BitsWritten() const { return uint64_t(writer.out - strip->bits.data()) * 8 + uint64_t(writer.count); }
};

// Room for the bits of one more MCU (at most 6 blocks of 64 codes of 26
// bits); fails the encode with libjpeg's error exit when memory runs out.
void MakeRoom(j_compress_ptr cinfo, StripHuffman& coder) {
  std::vector<uint8_t>& bits = coder.strip->bits;
  const size_t used = size_t(coder.writer.out - bits.data());
  if (bits.size() - used >= 2048) return;
  try {
    bits.resize(bits.size() * 2 + 4096);
  } catch (const std::exception&) {
    FailWith(reinterpret_cast<j_common_ptr>(cinfo), kOutOfMemoryMessage);
  }
  coder.writer.out = bits.data() + used;
}

// libjpeg's encode_mcu: the MCU already holds libjpeg's edge blocks.
boolean CodeMcu(j_compress_ptr cinfo, JBLOCKROW* blocks) {
  auto* coder = static_cast<StripHuffman*>(cinfo->client_data);
  if (coder->mcu % cinfo->MCUs_per_row == 0) {
    const JDIMENSION row = coder->mcu / cinfo->MCUs_per_row;
    if (row == coder->ownFirst) coder->strip->origin = coder->BitsWritten();
    if (row == coder->ownEnd) coder->strip->bitCount = coder->BitsWritten() - coder->strip->origin;
  }
  ++coder->mcu;
  MakeRoom(cinfo, *coder);
  for (int b = 0; b < cinfo->blocks_in_MCU; ++b) {
    const int c = cinfo->MCU_membership[b];
    CodeBlock(coder->writer, blocks[b][0], coder->lastDc[c], coder->codes[c]);
  }
  return TRUE;
}

// libjpeg's finish_pass: the scan's bits into the destination, each 0xFF
// byte followed by a 0x00.
void FinishStripScan(j_compress_ptr cinfo) {
  auto* coder = static_cast<StripHuffman*>(cinfo->client_data);
  Strip& strip = *coder->strip;
  const uint64_t total = coder->BitsWritten();
  if (coder->mcu <= coder->ownEnd * cinfo->MCUs_per_row) strip.bitCount = total - strip.origin;
  coder->writer.Flush();
  strip.bits.resize(size_t(coder->writer.out - strip.bits.data()));
  jpeg_destination_mgr* dest = cinfo->dest;
  for (const uint8_t byte : strip.bits) {
    for (int k = byte == 0xFF ? 2 : 1, value = byte; k > 0; --k, value = 0) {
      if (dest->free_in_buffer == 0) (*dest->empty_output_buffer)(cinfo);
      *dest->next_output_byte++ = JOCTET(value);
      --dest->free_in_buffer;
    }
  }
}

struct StripEncodeState {
  jpeg_compress_struct cinfo{};
  ErrorManager err;
  Destination dest;
  std::vector<JSAMPROW> rows;
  StripHuffman coder;
  bool created = false;
  ~StripEncodeState() {
    if (created) jpeg_destroy_compress(&cinfo);
  }
};

// Encodes the strip's rows of picture (width x pictureHeight), whose row y
// is at rowOf(y).
template <class RowOf>
void EncodeStrip(int32_t width, int32_t pictureHeight, RowOf rowOf, uint8_t quality, Strip& strip) {
  StripEncodeState state;
  const int height = strip.bottom - strip.top;
  try {
    state.rows.resize(size_t(height));
    PrepareDestination(state.dest, &strip.bytes);
    // A quarter byte per pixel holds most pictures; it grows when short.
    strip.bits.resize(size_t(width) * size_t(height) / 4 + 4096);
  } catch (const std::bad_alloc&) {
    throw ImagingError(kOutOfMemoryMessage);
  }
  // JSAMPROW is not const, but the compressor only reads the rows.
  for (int y = 0; y < height; ++y) state.rows[size_t(y)] = const_cast<uint8_t*>(rowOf(strip.top + y));
  StripHuffman& coder = state.coder;
  coder.ownFirst = JDIMENSION(strip.first - strip.top / kMcuHeight);
  coder.ownEnd = coder.ownFirst + JDIMENSION(strip.end - strip.first);
  coder.strip = &strip;
  coder.writer.out = strip.bits.data();

  state.cinfo.err = InitErrorManager(state.err);
  if (ZUR_SETJMP(state.err.jump)) throw ErrorOf(state.err);
  jpeg_create_compress(&state.cinfo);
  state.created = true;
  state.cinfo.dest = &state.dest.pub;
  SetUpEncoder(&state.cinfo, width, height, quality, false);
  for (int c = 0; c < kComponents; ++c) {
    const jpeg_component_info& comp = state.cinfo.comp_info[c];
    DeriveCodes(*state.cinfo.dc_huff_tbl_ptrs[comp.dc_tbl_no], coder.dc[comp.dc_tbl_no]);
    DeriveCodes(*state.cinfo.ac_huff_tbl_ptrs[comp.ac_tbl_no], coder.ac[comp.ac_tbl_no]);
    coder.codes[c] = {&coder.dc[comp.dc_tbl_no], &coder.ac[comp.ac_tbl_no]};
  }
  jpeg_start_compress(&state.cinfo, TRUE);
  // One pass of the Huffman encoder (no optimised tables), whose start_pass
  // has run: from here on its work is ours.
  state.cinfo.client_data = &coder;
  state.cinfo.entropy->encode_mcu = CodeMcu;
  state.cinfo.entropy->finish_pass = FinishStripScan;
  while (state.cinfo.next_scanline < state.cinfo.image_height) {
    const JDIMENSION done = state.cinfo.next_scanline;
    jpeg_write_scanlines(&state.cinfo, state.rows.data() + done, state.cinfo.image_height - done);
  }
  jpeg_finish_compress(&state.cinfo);
  if (strip.first == 0) {
    strip.headerLength = HeaderLength(strip.bytes);
    strip.header.assign(strip.bytes.begin(), strip.bytes.begin() + std::ptrdiff_t(strip.headerLength));
    SetFrameHeight(strip.header, pictureHeight);
  }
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

// The whole scan's entropy-coded bytes as the strips' bits placed one after
// another, padded with one bits to a byte: byte k of it, from the strips
// whose bits it holds (starts[i]: strip i's first bit).
uint8_t ScanByte(const std::vector<Strip>& strips, const std::vector<uint64_t>& starts, uint64_t total, uint64_t k,
                 size_t& strip) {
  uint8_t value = 0;
  for (int b = 0; b < 8; ++b) {
    const uint64_t at = k * 8 + uint64_t(b);
    int bit = 1;  // padding
    if (at < total) {
      while (at >= starts[strip] + strips[strip].bitCount) ++strip;
      const uint64_t local = strips[strip].origin + (at - starts[strip]);
      bit = (strips[strip].bits[size_t(local / 8)] >> (7 - local % 8)) & 1;
    }
    value = uint8_t(value << 1 | bit);
  }
  return value;
}

// Fills strip.runs, a word of 56 positions at a time.
void CountOneRuns(Strip& strip) {
  if (strip.bitCount < 8) return;
  const uint64_t lo = strip.origin, hi = strip.origin + strip.bitCount - 8;
  const std::vector<uint8_t>& bits = strip.bits;
  auto byteAt = [&](size_t i) { return i < bits.size() ? uint64_t(bits[i]) : uint64_t(0); };
  // columns[r]: the word bits 63 - j for j = r (mod 8), j < 56.
  uint64_t columns[8] = {};
  for (int j = 0; j < 56; ++j) columns[j % 8] |= uint64_t(1) << (63 - j);
  for (uint64_t at = lo / 8 * 8; at <= hi; at += 56) {
    const size_t i = size_t(at / 8);
    uint64_t word = 0;
    for (size_t b = 0; b < 8; ++b) word = word << 8 | byteAt(i + b);
    uint64_t runs = word;
    for (int t = 1; t < 8; ++t) runs &= word << t;
    // Only the positions [lo, hi] count.
    uint64_t valid = ~uint64_t(0) << 8;  // j < 56
    if (at < lo) valid &= ~uint64_t(0) >> (lo - at);
    if (hi - at < 55) valid &= ~(~uint64_t(0) >> (hi - at + 1));
    runs &= valid;
    for (int r = 0; r < 8; ++r) strip.runs[r] += uint64_t(__builtin_popcountll(runs & columns[r]));
  }
}

// Counts (and with out, appends) the stuffed bytes of scan bytes [from, to)
// that lie wholly inside strip i: each 0xFF is followed by a 0x00.
size_t CountInside(const Strip& strip, uint64_t start, uint64_t from, uint64_t to, JpegBytes* out) {
  size_t count = 0;
  const unsigned shift = unsigned((strip.origin + from * 8 - start) % 8);
  size_t local = size_t((strip.origin + from * 8 - start) / 8);
  const uint8_t* bits = strip.bits.data();
  for (uint64_t k = from; k < to; ++k, ++local) {
    const uint8_t value =
        shift == 0 ? bits[local] : uint8_t(bits[local] << shift | bits[local + 1] >> (8 - shift));
    count += value == 0xFF ? 2 : 1;
    if (out) {
      out->push_back(value);
      if (value == 0xFF) out->push_back(0);
    }
  }
  return count;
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

// The strips of one picture: source stretched to percentage (100: as it
// is), each strip coded on its own (Code, on any thread), then the exact
// stream's count put together (Finish).
class StripJob {
 public:
  StripJob(const Bitmap& source, int percentage, uint8_t quality, int threads)
      : source_(source), quality_(quality), stretch_(percentage < 100) {
    if (source.empty()) return;
    if (source.pixels.size() < size_t(source.width) * 3 * size_t(source.height))
      throw ImagingError("Bitmap holds fewer pixels than its size");
    width_ = stretch_ ? ScaledLength(source.width, percentage) : source.width;
    height_ = stretch_ ? ScaledLength(source.height, percentage) : source.height;
    if (width_ <= 0 || height_ <= 0) return;
    const int mcuRows = (height_ + kMcuHeight - 1) / kMcuHeight;
    const int count = std::clamp(threads, 1, mcuRows);
    try {
      strips_.resize(size_t(count));
      coding_.decoded = Bitmap::Uninitialised(width_, height_);
      if (stretch_) plan_ = std::make_unique<RowStretcher>(source.width, source.height, width_, height_);
    } catch (const std::bad_alloc&) {
      throw ImagingError(kOutOfMemoryMessage);
    }
    for (int i = 0; i < count; ++i) {
      Strip& strip = strips_[size_t(i)];
      strip.first = int(int64_t(mcuRows) * i / count);
      strip.end = int(int64_t(mcuRows) * (i + 1) / count);
      strip.top = std::max(strip.first - 1, 0) * kMcuHeight;
      strip.bottom = std::min((strip.end + 1) * kMcuHeight, height_);
    }
  }

  int Count() const { return int(strips_.size()); }
  // The decoded picture, whole from the start; its rows are the strips'.
  const Bitmap& Decoded() const { return coding_.decoded; }
  // The rows of the decoded picture strip i writes.
  void OwnRows(int i, int32_t* first, int32_t* end) const {
    *first = strips_[size_t(i)].first * kMcuHeight;
    *end = std::min(strips_[size_t(i)].end * kMcuHeight, height_);
  }
  // The source rows strip i reads.
  void SourceRows(int i, int32_t* first, int32_t* end) const {
    const Strip& strip = strips_[size_t(i)];
    if (!stretch_) {
      *first = strip.top;
      *end = strip.bottom;
    } else {
      *first = plan_->FirstRow(strip.top);
      *end = plan_->FirstRow(strip.bottom - 1) + plan_->RowCount();
    }
  }

  void Code(int i) {
    Strip& strip = strips_[size_t(i)];
    const size_t sourceStride = size_t(source_.width) * 3;
    if (!stretch_) {
      EncodeStrip(
          width_, height_, [&](int y) { return source_.pixels.data() + size_t(y) * sourceStride; }, quality_, strip);
    } else {
      // The strip's rows of the stretched picture, made here as
      // StretchBitmap makes them.
      Bitmap rows;
      std::vector<const uint8_t*> window;
      try {
        rows = Bitmap::Uninitialised(width_, strip.bottom - strip.top);
        RowStretcher stretcher(source_.width, source_.height, width_, height_);
        window.resize(size_t(stretcher.RowCount()));
        for (int y = strip.top; y < strip.bottom; ++y) {
          const int32_t first = stretcher.FirstRow(y);
          for (size_t k = 0; k < window.size(); ++k)
            window[k] = source_.pixels.data() + size_t(first + int32_t(k)) * sourceStride;
          stretcher.StretchRow(y, window.data(), rows.pixels.data() + size_t(y - strip.top) * size_t(width_) * 3);
        }
      } catch (const std::bad_alloc&) {
        throw ImagingError(kOutOfMemoryMessage);
      }
      EncodeStrip(
          width_, height_,
          [&](int y) { return rows.pixels.data() + size_t(y - strip.top) * size_t(width_) * 3; }, quality_, strip);
    }
    DecodeStrip(strip, coding_.decoded);
    JpegBytes().swap(strip.bytes);
    CountOneRuns(strip);
  }

  // After every strip was coded.
  StripCoding Finish(bool keepStream) {
    if (strips_.empty()) return std::move(coding_);
    std::vector<Strip>& strips = strips_;
    StripCoding& coding = coding_;
    std::vector<uint64_t> starts;
    try {
      starts.resize(strips.size() + 1);
    } catch (const std::bad_alloc&) {
      throw ImagingError(kOutOfMemoryMessage);
    }
    // The strips' bits one after another make the scan; its bytes are
    // counted (and, kept, appended) with the 0x00 after every 0xFF.
    for (size_t i = 0; i < strips.size(); ++i) starts[i + 1] = starts[i] + strips[i].bitCount;
    const uint64_t total = starts.back();
    const uint64_t scanBytes = (total + 7) / 8;
    const size_t header = strips[0].headerLength;
    JpegBytes* out = keepStream ? &coding.exactStream : nullptr;
    try {
      if (out) {
        out->reserve(header + size_t(scanBytes) + size_t(scanBytes) / 64 + 2);
        out->assign(strips[0].header.begin(), strips[0].header.end());
      }
      size_t entropy = 0, cursor = 0;
      uint64_t k = 0;
      auto seam = [&](uint64_t upTo) {
        for (; k < upTo; ++k) {
          const uint8_t value = ScanByte(strips, starts, total, k, cursor);
          entropy += value == 0xFF ? 2 : 1;
          if (out) {
            out->push_back(value);
            if (value == 0xFF) out->push_back(0);
          }
        }
      };
      for (size_t i = 0; i < strips.size(); ++i) {
        const uint64_t from = (starts[i] + 7) / 8, to = (starts[i] + strips[i].bitCount) / 8;
        seam(from);
        if (to > from) {
          if (out) {
            entropy += CountInside(strips[i], starts[i], from, to, out);
          } else {
            // The own rows' bytes start at local bits = origin + 8 - start (mod 8).
            entropy += size_t(to - from) + size_t(strips[i].runs[(strips[i].origin + 8 - starts[i] % 8) % 8]);
          }
          k = to;
        }
      }
      seam(scanBytes);
      if (out) {
        out->push_back(0xFF);
        out->push_back(0xD9);
      }
      coding.exactBytes = header + entropy + 2;
    } catch (const std::bad_alloc&) {
      throw ImagingError(kOutOfMemoryMessage);
    }
    return std::move(coding_);
  }

 private:
  const Bitmap& source_;
  uint8_t quality_;
  bool stretch_;
  int32_t width_ = 0, height_ = 0;
  std::vector<Strip> strips_;
  std::unique_ptr<RowStretcher> plan_;
  StripCoding coding_;
};

// Runs job.Code on every strip, each on a thread of its own.
StripCoding RunJob(StripJob& job, bool keepStream) {
  if (job.Count() == 1) {
    job.Code(0);
  } else if (job.Count() > 1) {
    Workers workers;
    workers.Start(job.Count(), [&](int i) { job.Code(i); });
    workers.Join();
  }
  return job.Finish(keepStream);
}

}  // namespace

StripCoding EncodeDecodeInStrips(const Bitmap& source, uint8_t quality, int threads, bool keepStream) {
  return StretchEncodeDecodeInStrips(source, 100, quality, threads, keepStream);
}

StripCoding StretchEncodeDecodeInStrips(const Bitmap& source, int percentage, uint8_t quality, int threads,
                                        bool keepStream) {
  StripJob job(source, percentage, quality, threads);
  return RunJob(job, keepStream);
}

StripPreviews CodePreviewsInStrips(const Bitmap& source, bool resize, int percentage, uint8_t quality,
                                   int threads) {
  StripPreviews previews;
  Pipeline pipeline;
  RowStream in(pipeline, source);
  StripPreviewStages stages(pipeline, in, resize, percentage, quality, threads);
  pipeline.Run();
  if (pipeline.FailedStage() >= 0) {
    (pipeline.FailedStage() < stages.FirstResizeStage() ? previews.compressError : previews.resizeError) =
        pipeline.Error();
    return previews;
  }
  return stages.Finish();
}

// ---- the strips as stages of a pipeline

struct StripPreviewStages::Impl {
  Impl(Pipeline& p, RowStream& rows, bool withResize, int percent, uint8_t q, int count)
      : pipeline(p), in(rows), resize(withResize), percentage(percent), quality(q), threads(std::max(1, count)) {}

  // Once in has started, the first strip stage to get here makes both jobs
  // for them all.
  void Prepare() {
    int32_t width = 0, height = 0;
    in.WaitForStart(&width, &height);
    std::lock_guard<std::mutex> lock(prepareMutex);
    if (!prepared) {
      prepared = true;
      try {
        const Bitmap& source = in.WholePicture();
        coded = !source.empty() && (!resize || (ScaledLength(source.width, percentage) > 0 &&
                                                ScaledLength(source.height, percentage) > 0));
        compress = std::make_unique<StripJob>(source, 100, quality, threads);
        if (resize) stretched = std::make_unique<StripJob>(compress->Decoded(), percentage, quality, threads);
        done.assign(size_t(compress->Count()), 0);
        there.assign(size_t(compress->Count()), 0);
      } catch (...) {
        prepareError = std::current_exception();
      }
    }
    if (prepareError) std::rethrow_exception(prepareError);
  }

  // The strips wait for one another at a gate of their own, not on the
  // pipeline's condition, which every band a decode publishes wakes: one
  // waiting compression strip at a time watches the decode for every strip
  // still waiting, and marks those whose rows are there. A stage that
  // fails cancels the gate's waits of the strips after it, as the pipeline
  // cancels their stages (Pipeline::OnFailure).
  template <class Ready>
  void WaitAtGate(std::unique_lock<std::mutex>& lock, int stage, Ready ready) {
    gate.wait(lock, [&] { return ready() || stage > failedStage; });
    if (stage > failedStage) throw PipelineCancelled{};
  }
  template <class Change>
  void Pass(Change change) {
    std::lock_guard<std::mutex> lock(gateMutex);
    change();
    gate.notify_all();
  }
  bool RowsThereLocked(int j) const {
    int32_t first = 0, end = 0;
    compress->SourceRows(j, &first, &end);
    return in.PublishedLocked(first, end);
  }

  // Waits until compression strip i's rows are there, watching the decode
  // when no other strip does.
  void WaitForRows(int i) {
    const int stage = firstStage + i;
    std::vector<char> pending;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(gateMutex);
        WaitAtGate(lock, stage, [&] { return there[size_t(i)] || !watching; });
        if (there[size_t(i)]) return;
        pending = there;  // only the watcher marks strips
        watching = true;
      }
      try {
        auto lock = pipeline.Lock();
        pipeline.WaitLocked(lock, [&] {
          for (size_t j = 0; j < pending.size(); ++j)
            if (!pending[j] && RowsThereLocked(int(j))) return true;
          return false;
        });
        for (size_t j = 0; j < pending.size(); ++j)
          if (!pending[j] && RowsThereLocked(int(j))) pending[j] = 2;
      } catch (...) {
        Pass([&] { watching = false; });
        throw;
      }
      Pass([&] {
        for (size_t j = 0; j < pending.size(); ++j)
          if (pending[j] == 2) there[j] = 1;
        watching = false;
      });
    }
  }

  // Compression strip i, once the rows it encodes are published.
  void CodeCompressed(int i) {
    Prepare();
    if (i >= compress->Count()) return;
    WaitForRows(i);
    compress->Code(i);
    Pass([&] { done[size_t(i)] = 1; });
  }

  // Resize strip i, once the compression strips that decode the rows it
  // reads are done.
  void CodeResized(int i) {
    Prepare();
    if (i >= stretched->Count()) return;
    int32_t first = 0, end = 0;
    stretched->SourceRows(i, &first, &end);
    {
      std::unique_lock<std::mutex> lock(gateMutex);
      WaitAtGate(lock, firstResizeStage + i, [&] {
        for (int j = 0; j < compress->Count(); ++j) {
          int32_t own = 0, ownEnd = 0;
          compress->OwnRows(j, &own, &ownEnd);
          if (own < end && ownEnd > first && !done[size_t(j)]) return false;
        }
        return true;
      });
    }
    stretched->Code(i);
  }

  Pipeline& pipeline;
  RowStream& in;
  const bool resize;
  const int percentage;
  const uint8_t quality;
  const int threads;
  int firstStage = 0, firstResizeStage = 0, endStage = 0;
  std::mutex prepareMutex;
  bool prepared = false;
  std::exception_ptr prepareError;
  bool coded = false;
  std::unique_ptr<StripJob> compress, stretched;
  // Under gateMutex: the compression strips whose rows are there, those
  // coded, whether a strip watches the decode, and the earliest strip
  // stage that failed.
  std::mutex gateMutex;
  std::condition_variable gate;
  std::vector<char> there, done;
  bool watching = false;
  int failedStage = INT_MAX;
};

StripPreviewStages::StripPreviewStages(Pipeline& pipeline, RowStream& in, bool resize, int percentage,
                                       uint8_t quality, int threads)
    : impl_(std::make_unique<Impl>(pipeline, in, resize, percentage, quality, threads)) {
  Impl* impl = impl_.get();
  impl->firstStage = impl->firstResizeStage = impl->endStage = -1;
  pipeline.OnFailure([impl](int stage) { impl->Pass([&] { impl->failedStage = std::min(impl->failedStage, stage); }); });
  for (int i = 0; i < impl->threads; ++i) {
    const int stage = pipeline.Add([impl, i] { impl->CodeCompressed(i); }, {&in}, {});
    if (i == 0) impl->firstStage = stage;
    impl->firstResizeStage = impl->endStage = stage + 1;
  }
  for (int i = 0; resize && i < impl->threads; ++i) impl->endStage = pipeline.Add([impl, i] { impl->CodeResized(i); }, {}, {}) + 1;
}

StripPreviewStages::~StripPreviewStages() = default;

int StripPreviewStages::FirstStage() const { return impl_->firstStage; }
int StripPreviewStages::FirstResizeStage() const { return impl_->firstResizeStage; }
int StripPreviewStages::EndStage() const { return impl_->endStage; }
bool StripPreviewStages::Coded() const { return impl_->coded; }

StripPreviews StripPreviewStages::Finish() {
  StripPreviews previews;
  if (!impl_->compress) return previews;
  try {
    previews.compressed = impl_->compress->Finish(false);
  } catch (...) {
    previews.compressError = std::current_exception();
    return previews;
  }
  if (!impl_->stretched) return previews;
  try {
    previews.resized = impl_->stretched->Finish(false);
  } catch (...) {
    previews.resizeError = std::current_exception();
  }
  return previews;
}

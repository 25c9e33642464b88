#include "imaging/DecodeBounds.h"

#include "fileio/Messages.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <jerror.h>
#include <new>
#include <string>

namespace {

constexpr uint8_t kExifSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint8_t kIccSignature[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
// Header bytes of an ICC chunk (signature, sequence number, count); shorter
// payloads are no chunks.
constexpr size_t kIccChunkHeader = sizeof kIccSignature + 2;
// Sequence numbers run from 1 to 255, so a 256th chunk means a duplicate.
constexpr size_t kMaxIccChunks = 255;

// Code byte of the next marker at or after pos, as libjpeg's reader finds
// it: FF, any FF fill bytes, then a code that is not 00 (a stuffed FF in
// entropy-coded data, garbage elsewhere). In entropy-coded data RSTn are
// part of the scan. n when there is none.
size_t NextMarker(const uint8_t* data, size_t n, size_t pos, bool entropyCoded) {
  while (pos < n) {
    const void* ff = std::memchr(data + pos, 0xFF, n - pos);
    if (!ff) return n;
    size_t i = size_t(static_cast<const uint8_t*>(ff) - data) + 1;
    while (i < n && data[i] == 0xFF) ++i;
    if (i >= n) return n;
    const uint8_t code = data[i];
    if (code != 0 && !(entropyCoded && code >= 0xD0 && code <= 0xD7)) return i;
    pos = i + 1;
  }
  return n;
}

bool Parameterless(uint8_t code) { return code == 0x01 || code == 0xD8 || (code >= 0xD0 && code <= 0xD7); }

DecodeBounds* BoundsOf(j_decompress_ptr cinfo) { return static_cast<DecodeBounds*>(cinfo->client_data); }

// One byte from the source; false when a suspending source has none (not
// supported: the pipeline's sources never suspend, they insert an EOI).
bool ReadByte(j_decompress_ptr cinfo, uint8_t* out) {
  jpeg_source_mgr* src = cinfo->src;
  if (src->bytes_in_buffer == 0 && (!(*src->fill_input_buffer)(cinfo) || src->bytes_in_buffer == 0)) return false;
  --src->bytes_in_buffer;
  *out = *src->next_input_byte++;
  return true;
}

// Appends up to `count` bytes of the source to `out`; the number read.
size_t ReadInto(j_decompress_ptr cinfo, std::vector<uint8_t>& out, size_t count) {
  jpeg_source_mgr* src = cinfo->src;
  size_t done = 0;
  while (done < count) {
    if (src->bytes_in_buffer == 0 && (!(*src->fill_input_buffer)(cinfo) || src->bytes_in_buffer == 0)) break;
    const size_t take = std::min(count - done, src->bytes_in_buffer);
    out.insert(out.end(), src->next_input_byte, src->next_input_byte + take);
    src->next_input_byte += take;
    src->bytes_in_buffer -= take;
    done += take;
  }
  return done;
}

void Skip(j_decompress_ptr cinfo, size_t count) {
  if (count > 0) (*cinfo->src->skip_input_data)(cinfo, long(count));
}

// Whether the payload whose first bytes are `head` is one KeptSegments holds.
bool WorthKeeping(const DecodeBounds& bounds, int marker, const std::vector<uint8_t>& head) {
  if (!bounds.keepMetadata || bounds.kept.outOfMemory) return false;
  if (marker == JPEG_APP0 + 1)
    return bounds.kept.exif.empty() && head.size() >= sizeof kExifSignature &&
           std::memcmp(head.data(), kExifSignature, sizeof kExifSignature) == 0;
  if (marker == JPEG_APP0 + 2)
    return !bounds.kept.iccBroken && head.size() >= kIccChunkHeader &&
           std::memcmp(head.data(), kIccSignature, sizeof kIccSignature) == 0;
  return false;
}

// libjpeg calls this with the input just past the marker code. It reads the
// length, keeps the payload when KeptSegments wants it and skips it
// otherwise: constant work for a skipped segment, a copy for a kept one, and
// never a walk over earlier segments. Never throws; see DecodeBounds.h for
// where it may longjmp.
boolean ProcessSegment(j_decompress_ptr cinfo) {
  DecodeBounds& bounds = *BoundsOf(cinfo);
  uint8_t hi = 0, lo = 0;
  if (!ReadByte(cinfo, &hi) || !ReadByte(cinfo, &lo)) return TRUE;  // the source's EOI ends the header
  const size_t length = size_t(hi) << 8 | lo;
  const size_t payload = length >= 2 ? length - 2 : 0;
  const int marker = cinfo->unread_marker;
  if (!bounds.keepMetadata || (marker != JPEG_APP0 + 1 && marker != JPEG_APP0 + 2)) {
    Skip(cinfo, payload);
    return TRUE;
  }
  try {
    std::vector<uint8_t> bytes;
    bytes.reserve(kIccChunkHeader);
    const size_t head = ReadInto(cinfo, bytes, std::min(payload, kIccChunkHeader));
    if (!WorthKeeping(bounds, marker, bytes)) {
      Skip(cinfo, payload - head);
      return TRUE;
    }
    bytes.reserve(payload);
    ReadInto(cinfo, bytes, payload - head);
    if (marker == JPEG_APP0 + 1) {
      bounds.kept.exif = std::move(bytes);
    } else if (bounds.kept.iccChunks.size() == kMaxIccChunks) {
      bounds.kept.iccBroken = true;
      std::vector<std::vector<uint8_t>>().swap(bounds.kept.iccChunks);
    } else {
      bounds.kept.iccChunks.push_back(std::move(bytes));
    }
  } catch (const std::bad_alloc&) {
    // Reported by CheckDecodeHeader; the rest of this segment is skipped by
    // libjpeg's search for the next marker.
    bounds.kept.outOfMemory = true;
  }
  return TRUE;
}

// libjpeg's message hook: level -1 is a warning, the others are traces.
void CountWarning(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  const int code = cinfo->err->msg_code;
  if (code == JWRN_JFIF_MAJOR || code == JWRN_ADOBE_XFORM) return;
  ++static_cast<DecodeBounds*>(cinfo->client_data)->dataWarnings;
}

}  // namespace

bool JpegWalk::Advance(const uint8_t* data, size_t n, bool final) {
  if (over_) return true;
  if (!census_.taken) {
    if (n < 2 && !final) return false;
    census_.taken = true;
    // Not a JPEG: libjpeg reports it; nothing to walk.
    if (n < 2 || data[0] != 0xFF || data[1] != 0xD8) {
      over_ = true;
      census_.pictureBytes = n;
      return true;
    }
  }
  for (;;) {
    if (pos_ >= n) break;
    const size_t at = NextMarker(data, n, pos_, entropyCoded_);
    if (at >= n) {
      // Resume at the last FF run, whose code has not arrived yet.
      size_t keep = n;
      while (keep > pos_ && data[keep - 1] == 0xFF) --keep;
      pos_ = keep;
      break;
    }
    const uint8_t code = data[at];
    if (code == 0xD9) {  // EOI: libjpeg reads no further
      end_ = at + 1;
      over_ = true;
      break;
    }
    if (Parameterless(code)) {
      pos_ = at + 1;
      entropyCoded_ = false;
      continue;
    }
    if (n - (at + 1) < 2) {
      // The length has not arrived: resume at this marker's FF run.
      size_t ff = at;
      while (ff > pos_ && data[ff - 1] == 0xFF) --ff;
      pos_ = ff;
      break;
    }
    const size_t length = std::max<size_t>(2, size_t(data[at + 1]) << 8 | data[at + 2]);
    if (code == 0xDA && n - (at + 1) < length && !final) {
      // The scan header names its components: wait for all of it.
      size_t ff = at;
      while (ff > pos_ && data[ff - 1] == 0xFF) --ff;
      pos_ = ff;
      break;
    }
    entropyCoded_ = false;
    if (code == 0xDA) {
      const size_t header = at + 3;
      const size_t count = std::min<size_t>(length > 2 && header < n ? data[header] : 0, (length - 3) / 2);
      // After the components: Ss, Se, Ah and Al.
      const size_t band = header + 1 + 2 * count;
      const bool refinement = band + 2 < n && band + 2 < at + 1 + length && data[band] > 0 && data[band + 2] >> 4 != 0;
      const uint32_t positions = refinement && data[band + 1] >= data[band] ? data[band + 1] - data[band] + 1u : 0u;
      for (size_t i = 0; i < count && header + 1 + 2 * i < n; ++i) {
        const uint8_t id = data[header + 1 + 2 * i];
        if (census_.componentScans[id] < UINT16_MAX) ++census_.componentScans[id];
        census_.componentRefinedBand[id] += std::min<uint32_t>(positions, 64);
      }
    }
    pos_ = at + 1 + length;
    if (inHeader_) ++census_.headerSegments;
    if (code == 0xDA) {
      ++census_.scans;
      if (inHeader_) census_.dataBytes = pos_;  // made relative at the end
      inHeader_ = false;
      entropyCoded_ = true;
    }
  }
  if (final) over_ = true;
  if (over_) {
    census_.pictureBytes = end_ != 0 ? end_ : n;
    if (!inHeader_) census_.dataBytes = census_.pictureBytes - std::min(census_.dataBytes, census_.pictureBytes);
  }
  return over_;
}

JpegCensus TakeJpegCensus(const uint8_t* data, size_t size) {
  if (!data) return JpegCensus{};
  JpegWalk walk;
  walk.Advance(data, size, true);
  return walk.Census();
}

bool TrailingPadding(const uint8_t* tail, size_t tailSize, uint64_t trailing) {
  if (trailing > kMaxTrailingPadding || tailSize < trailing) return trailing == 0;
  for (size_t i = 0; i < size_t(trailing); ++i)
    if (tail[i] != 0x00 && tail[i] != 0xFF) return false;
  return true;
}

WorkCost BoundForFile(uint64_t fileBytes) {
  const double mb = double(fileBytes) / double(1 << 20);
  WorkCost bound;
  bound.seconds = kBoundSeconds + kBoundSecondsPerMB * mb;
  bound.memory = kBoundMemory + kBoundMemoryPerMB * fileBytes;
  return bound;
}

WorkCost EstimatedWork(const FrameWork& work) {
  WorkCost cost;
  cost.seconds = (work.multiScan ? kSecondsPerPixelMultiScan : kSecondsPerPixel) * double(work.pixels) +
                 (work.arithmetic ? kSecondsPerArithmeticBlockScan : kSecondsPerBlockScan) *
                     double(std::max(work.blocks, work.blockScans)) +
                 kSecondsPerBlockRefinement * double(work.refinedBlocks) + kSecondsPerDataByte * double(work.fileBytes);
  cost.memory = kFixedMemory + 3 * work.pixels + 4 * work.fileBytes + (work.multiScan ? work.blocks * 128 : 0);
  return cost;
}

bool WithinBound(const FrameWork& work) {
  const WorkCost cost = EstimatedWork(work), bound = BoundForFile(work.fileBytes);
  return cost.seconds <= bound.seconds && cost.memory <= bound.memory;
}

namespace {

// The components as both libjpeg's decoder and its encoder compute them
// (width_in_blocks and height_in_blocks from the samplings, alike in
// jdinput.c and jcmaster.c).
void AddComponents(const jpeg_component_info* comps, int count, FrameLayout& layout) {
  layout.components = std::min(count, MAX_COMPONENTS);
  for (int c = 0; c < layout.components; ++c) {
    const jpeg_component_info& comp = comps[c];
    const uint64_t h = uint64_t(std::max(1, comp.h_samp_factor)), v = uint64_t(std::max(1, comp.v_samp_factor));
    layout.componentId[c] = uint8_t(comp.component_id & 0xFF);
    // The coefficient buffers round each component up to whole MCUs.
    layout.componentBlocks[c] =
        (uint64_t(comp.width_in_blocks) + h - 1) / h * h * ((uint64_t(comp.height_in_blocks) + v - 1) / v * v);
  }
}

}  // namespace

FrameLayout FrameLayoutOf(const jpeg_decompress_struct& cinfo) {
  FrameLayout layout;
  layout.width = cinfo.image_width;
  layout.height = cinfo.image_height;
  AddComponents(cinfo.comp_info, cinfo.num_components, layout);
  layout.multiScan = jpeg_has_multiple_scans(const_cast<jpeg_decompress_struct*>(&cinfo)) != 0;
  layout.arithmetic = cinfo.arith_code != 0;
  return layout;
}

FrameLayout FrameLayoutOf(const jpeg_compress_struct& cinfo) {
  FrameLayout layout;
  layout.width = cinfo.image_width;
  layout.height = cinfo.image_height;
  AddComponents(cinfo.comp_info, cinfo.num_components, layout);
  // What jpeg_has_multiple_scans tells the decoder of these bytes: a
  // sequential script of several scans names a component at a time.
  layout.multiScan = cinfo.progressive_mode || cinfo.num_scans > 1;
  layout.arithmetic = cinfo.arith_code != 0;
  return layout;
}

FrameWork FrameWorkOf(const FrameLayout& layout, const JpegCensus& census) {
  FrameWork work;
  work.pixels = uint64_t(layout.width) * layout.height;
  for (int c = 0; c < layout.components; ++c) {
    const uint64_t blocks = layout.componentBlocks[c];
    work.blocks += blocks;
    work.blockScans += blocks * census.componentScans[layout.componentId[c]];
    work.refinedBlocks += blocks * census.componentRefinedBand[layout.componentId[c]] / 63;
  }
  work.multiScan = layout.multiScan;
  work.arithmetic = layout.arithmetic;
  work.fileBytes = census.pictureBytes;
  return work;
}

FrameWork FrameWorkOf(const jpeg_decompress_struct& cinfo, const JpegCensus& census) {
  return FrameWorkOf(FrameLayoutOf(cinfo), census);
}

HeaderRefusal RefusalOf(const JpegCensus& census, const FrameWork& work) {
  if (work.pixels > kMaxDecodePixels) return HeaderRefusal::TooLarge;
  if (!census.taken) return HeaderRefusal::None;
  if (census.headerSegments > kMaxHeaderSegments) return HeaderRefusal::TooManySegments;
  if (census.scans > kMaxProgressiveScans) return HeaderRefusal::TooManyScans;
  if (!WithinBound(work)) return HeaderRefusal::TooShort;
  return HeaderRefusal::None;
}

std::string RefusalMessage(HeaderRefusal refusal, const JpegCensus& census, uint32_t width, uint32_t height) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  switch (refusal) {
    case HeaderRefusal::None:
      return {};
    case HeaderRefusal::TooLarge:
      return "Image too large: " + size;
    case HeaderRefusal::TooManySegments:
      return "JPEG header has too many segments (" + std::to_string(census.headerSegments) + ")";
    case HeaderRefusal::TooManyScans:
      return "JPEG data has too many scans";
    case HeaderRefusal::TooShort:
      return "JPEG data too short for " + size;
  }
  return {};
}

std::string RefusalOfEncoded(const uint8_t* data, size_t size, const FrameLayout& layout) {
  const JpegCensus census = TakeJpegCensus(data, size);
  return RefusalMessage(RefusalOf(census, FrameWorkOf(layout, census)), census, layout.width, layout.height);
}

void NoteMissingScans(const jpeg_decompress_struct& cinfo, DecodeBounds& bounds) {
  if (!cinfo.progressive_mode) {
    // A sequential file of one scan per component names each in a scan.
    if (!bounds.census.taken || !jpeg_has_multiple_scans(const_cast<jpeg_decompress_struct*>(&cinfo))) return;
    for (int c = 0; c < cinfo.num_components; ++c)
      if (bounds.census.componentScans[cinfo.comp_info[c].component_id & 0xFF] == 0) {
        ++bounds.dataWarnings;
        return;
      }
    return;
  }
  if (!cinfo.coef_bits) return;
  for (int c = 0; c < cinfo.num_components; ++c)
    for (int k = 0; k < DCTSIZE2; ++k)
      if (cinfo.coef_bits[c][k] != 0) {
        ++bounds.dataWarnings;
        return;
      }
}

void ArmDecompressor(jpeg_decompress_struct& cinfo, DecodeBounds& bounds, const uint8_t* data, size_t size,
                     bool keepMetadata) {
  bounds.ownBytes = data == nullptr;
  bounds.census = bounds.ownBytes ? JpegCensus{} : TakeJpegCensus(data, size);
  // libjpeg's own memory within the bound (a long: 2 GB on Windows).
  const uint64_t cap = BoundForFile(bounds.census.pictureBytes).memory;
  cinfo.mem->max_memory_to_use = long(std::min<uint64_t>(cap, uint64_t(std::numeric_limits<long>::max())));
  // Only bytes in memory are copied from: a streaming source may jump out
  // of the copy, past the vector it fills.
  bounds.keepMetadata = keepMetadata && !bounds.ownBytes;
  bounds.kept = KeptSegments{};
  bounds.dataWarnings = 0;
  cinfo.client_data = &bounds;
  cinfo.err->emit_message = CountWarning;
  jpeg_set_marker_processor(&cinfo, JPEG_COM, ProcessSegment);
  for (int n = 1; n <= 15; ++n)
    if (n != 14) jpeg_set_marker_processor(&cinfo, JPEG_APP0 + n, ProcessSegment);
}

void CheckDecodeHeader(const jpeg_decompress_struct& cinfo, DecodeBounds& bounds) {
  // Segments after the header belong to no metadata a photo carries.
  bounds.keepMetadata = false;
  // Our own bytes have no census: only the pixel limit holds them.
  const HeaderRefusal refusal = RefusalOf(bounds.census, FrameWorkOf(cinfo, bounds.census));
  if (refusal != HeaderRefusal::None)
    throw ImagingError(RefusalMessage(refusal, bounds.census, cinfo.image_width, cinfo.image_height));
  if (bounds.kept.outOfMemory) throw ImagingError(kOutOfMemoryMessage);
}

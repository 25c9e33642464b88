#include "imaging/DecodeBounds.h"

#include <algorithm>
#include <cstring>

#include <jerror.h>
#include <new>
#include <string>

namespace {

constexpr const char* kOutOfMemoryMessage = "Out of memory while expanding memory stream";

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

std::string SizeText(const jpeg_decompress_struct& cinfo) {
  return std::to_string(cinfo.image_width) + " x " + std::to_string(cinfo.image_height) + " pixels";
}

}  // namespace

JpegCensus TakeJpegCensus(const uint8_t* data, size_t size) {
  JpegCensus census;
  if (!data) return census;
  census.taken = true;
  if (size < 2 || data[0] != 0xFF || data[1] != 0xD8) return census;  // libjpeg reports it
  bool inHeader = true;
  bool entropyCoded = false;
  size_t pos = 2;
  for (;;) {
    const size_t at = NextMarker(data, size, pos, entropyCoded);
    if (at >= size) break;
    const uint8_t code = data[at];
    pos = at + 1;
    entropyCoded = false;
    if (code == 0xD9) break;  // EOI: libjpeg reads no further
    if (Parameterless(code)) continue;
    if (size - pos < 2) break;
    const size_t length = std::max<size_t>(2, size_t(data[pos]) << 8 | data[pos + 1]);
    pos = std::min(size, pos + length);
    if (inHeader) ++census.headerSegments;
    if (code == 0xDA) {
      ++census.scans;
      if (inHeader) census.dataBytes = size - pos;
      inHeader = false;
      entropyCoded = true;
    }
  }
  return census;
}

void ArmDecompressor(jpeg_decompress_struct& cinfo, DecodeBounds& bounds, const uint8_t* data, size_t size,
                     bool keepMetadata) {
  cinfo.mem->max_memory_to_use = long(kMaxDecoderMemory);
  bounds.ownBytes = data == nullptr;
  bounds.census = bounds.ownBytes ? JpegCensus{} : TakeJpegCensus(data, size);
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
  const uint64_t pixels = uint64_t(cinfo.image_width) * cinfo.image_height;
  if (pixels > kMaxDecodePixels) throw ImagingError("Image too large: " + SizeText(cinfo));
  if (bounds.ownBytes) return;
  if (!bounds.census.taken) {
    if (bounds.kept.outOfMemory) throw ImagingError(kOutOfMemoryMessage);
    return;
  }
  if (bounds.census.headerSegments > kMaxHeaderSegments)
    throw ImagingError("JPEG header has too many segments (" + std::to_string(bounds.census.headerSegments) + ")");
  if (bounds.census.scans > kMaxProgressiveScans) throw ImagingError("JPEG data has too many scans");
  if (pixels > kMaxShortDataPixels) {
    uint64_t blocks = 0;
    for (int c = 0; c < cinfo.num_components; ++c)
      blocks += uint64_t(cinfo.comp_info[c].width_in_blocks) * cinfo.comp_info[c].height_in_blocks;
    const uint64_t bitsPerBlock = cinfo.arith_code         ? kMinBitsPerBlockArithmetic
                                  : cinfo.progressive_mode ? kMinBitsPerBlockProgressive
                                                           : kMinBitsPerBlockSequential;
    if (uint64_t(bounds.census.dataBytes) * 8 < blocks * bitsPerBlock)
      throw ImagingError("JPEG data too short for " + SizeText(cinfo));
  }
  if (bounds.kept.outOfMemory) throw ImagingError(kOutOfMemoryMessage);
}

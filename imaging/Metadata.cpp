/*
 * Reads and writes the orientation and colour profile segments of a JPEG as plain byte payloads.
 * The parsers treat their input as untrusted and answer malformed data with a neutral result: 0 or
 * 1 for the orientation, an empty vector for the profile. The builders write the layouts the
 * parsers accept, so a change to a signature, an offset or the chunk header has to be made on both
 * sides.
 */
#include "imaging/Metadata.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint8_t kExifSignature[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr uint8_t kIccSignature[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr size_t kIccHeaderSize = sizeof kIccSignature + 2;  // + sequence number and count

// Reads TIFF integers in the byte order of the TIFF header.
struct TiffReader {
  const uint8_t* data;
  size_t size;
  bool bigEndian;

  // The offset is compared first, so size - offset cannot wrap below zero; adding offset and
  // length instead could overflow. U16 and U32 do no check of their own, so callers ask Has before
  // reading.
  bool Has(size_t offset, size_t length) const { return offset <= size && length <= size - offset; }
  uint16_t U16(size_t offset) const {
    const uint8_t* p = data + offset;
    return bigEndian ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[1] << 8 | p[0]);
  }
  uint32_t U32(size_t offset) const {
    const uint8_t* p = data + offset;
    return bigEndian ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]
                     : uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
  }
};

}  // namespace

int ParseExifOrientation(const uint8_t* data, size_t size) {
  if (size < sizeof kExifSignature || std::memcmp(data, kExifSignature, sizeof kExifSignature) != 0) return 0;
  // Offsets inside the segment count from the TIFF header, so the reader starts after the six
  // signature bytes.
  TiffReader tiff{data + sizeof kExifSignature, size - sizeof kExifSignature, false};
  if (!tiff.Has(0, 8)) return 1;
  if (tiff.data[0] == 'M' && tiff.data[1] == 'M')
    tiff.bigEndian = true;
  else if (!(tiff.data[0] == 'I' && tiff.data[1] == 'I'))
    return 1;
  if (tiff.U16(2) != 42) return 1;
  const size_t ifd = tiff.U32(4);
  // The directory offset counts from the TIFF header, whose own 8 bytes it may not overlap.
  if (ifd < 8 || !tiff.Has(ifd, 2)) return 1;
  const size_t count = tiff.U16(ifd);
  for (size_t i = 0; i < count; ++i) {
    const size_t entry = ifd + 2 + i * 12;
    // The count comes from the data and may be as high as 65535, but the walk stops at the first
    // entry that does not fit.
    if (!tiff.Has(entry, 12)) return 1;
    if (tiff.U16(entry) != 0x0112) continue;
    // SHORT, at least one value, stored in the entry itself.
    if (tiff.U16(entry + 2) != 3 || tiff.U32(entry + 4) < 1) return 1;
    // A SHORT sits in the first two bytes of the four-byte value field in either byte order:
    // big-endian 00 06 00 00 gives 6.
    const int value = tiff.U16(entry + 8);
    return value >= 1 && value <= 8 ? value : 1;
  }
  return 1;
}

std::vector<uint8_t> AssembleIccProfile(const std::vector<std::pair<const uint8_t*, size_t>>& app2Payloads) {
  std::vector<std::pair<const uint8_t*, size_t>> chunks;  // index = sequence number - 1
  int expected = 0;
  for (const auto& [data, size] : app2Payloads) {
    if (size < kIccHeaderSize || std::memcmp(data, kIccSignature, sizeof kIccSignature) != 0) continue;
    const int sequence = data[12];
    const int total = data[13];
    if (total == 0 || sequence == 0 || sequence > total) return {};
    if (expected == 0) {
      expected = total;
      // The first profile chunk fixes the total. One byte holds it, so there are at most 255
      // slots.
      chunks.assign(size_t(total), {nullptr, 0});
    } else if (total != expected) {
      return {};
    }
    auto& slot = chunks[size_t(sequence - 1)];
    if (slot.first) return {};  // the same chunk twice
    // The slot borrows the caller's bytes until they are copied below.
    slot = {data + kIccHeaderSize, size - kIccHeaderSize};
  }
  size_t length = 0;
  for (const auto& chunk : chunks) {
    if (!chunk.first) return {};
    length += chunk.second;
  }
  std::vector<uint8_t> profile;
  profile.reserve(length);
  for (const auto& chunk : chunks) profile.insert(profile.end(), chunk.first, chunk.first + chunk.second);
  // Data colour space of the profile header.
  if (profile.size() < 20 || std::memcmp(profile.data() + 16, "RGB ", 4) != 0) return {};
  return profile;
}

std::vector<uint8_t> BuildOrientationExif(int orientation) {
  if (orientation < 2 || orientation > 8) return {};
  // "Exif\0\0", big-endian TIFF header, IFD0 with one SHORT entry, no next IFD.
  return {'E', 'x', 'i', 'f', 0, 0,
          'M', 'M', 0, 42, 0, 0, 0, 8,
          0, 1,
          0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, uint8_t(orientation), 0, 0,
          0, 0, 0, 0};
}

std::vector<std::vector<uint8_t>> BuildIccChunks(const std::vector<uint8_t>& profile) {
  if (profile.empty()) return {};
  // Rounds up: 65519 bytes need one chunk, 65520 need two.
  const size_t count = (profile.size() + kMaxIccChunkData - 1) / kMaxIccChunkData;
  // Sequence number and count are single bytes in the chunk header.
  if (count > 255) return {};
  std::vector<std::vector<uint8_t>> chunks(count);
  for (size_t i = 0; i < count; ++i) {
    const size_t begin = i * kMaxIccChunkData;
    const size_t end = std::min(profile.size(), begin + kMaxIccChunkData);
    std::vector<uint8_t>& chunk = chunks[i];
    chunk.reserve(kIccHeaderSize + end - begin);
    chunk.insert(chunk.end(), kIccSignature, kIccSignature + sizeof kIccSignature);
    chunk.push_back(uint8_t(i + 1));
    chunk.push_back(uint8_t(count));
    chunk.insert(chunk.end(), profile.begin() + long(begin), profile.begin() + long(end));
  }
  return chunks;
}

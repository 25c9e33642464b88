// Hostile JPEG files at their real sizes, made from the test photos when a
// test or the hardening run needs them (the large ones are not stored in
// the repository): many metadata segments, little real scan data under a
// huge header in each coding mode, and the largest frames the decoder's
// data rule still admits for that data, which must decode as cheaply as a
// real photo of their byte count.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "ImagingTestSupport.h"
#include "RobustTestSupport.h"
#include "imaging/DecodeBounds.h"
#include "imaging/Imaging.h"

namespace robust {

struct HostileShape {
  std::string name;     // file name without ".jpg"
  std::string what;     // for messages
  std::string refusal;  // the decoder's message begins with this; empty: it decodes
  std::vector<uint8_t> bytes;
};

namespace hostile_detail {

inline size_t SegmentAt(const std::vector<uint8_t>& jpeg, std::initializer_list<uint8_t> codes) {
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    for (uint8_t code : codes)
      if (jpeg[pos + 1] == code) return pos;
    if (jpeg[pos + 1] == 0xDA) break;
    pos += 2 + (size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
  }
  throw std::runtime_error("segment not found");
}

// The frame header (any coding mode) rewritten to claim width x height.
inline std::vector<uint8_t> WithFrameSize(std::vector<uint8_t> jpeg, uint32_t width, uint32_t height) {
  const size_t at = SegmentAt(jpeg, {0xC0, 0xC1, 0xC2, 0xC9, 0xCA});
  jpeg[at + 5] = uint8_t(height >> 8);
  jpeg[at + 6] = uint8_t(height & 0xFF);
  jpeg[at + 7] = uint8_t(width >> 8);
  jpeg[at + 8] = uint8_t(width & 0xFF);
  return jpeg;
}

// `count` segments FF code, of one payload byte each, right after SOI.
inline std::vector<uint8_t> WithTinySegments(const std::vector<uint8_t>& jpeg, uint8_t code, size_t count) {
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  out.reserve(jpeg.size() + count * 5);
  for (size_t i = 0; i < count; ++i) out.insert(out.end(), {0xFF, code, 0x00, 0x03, uint8_t(i)});
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// Bytes after the first scan header.
inline size_t ScanDataBytes(const std::vector<uint8_t>& jpeg) {
  const size_t sos = SegmentAt(jpeg, {0xDA});
  return jpeg.size() - (sos + 2 + (size_t(jpeg[sos + 2]) << 8 | jpeg[sos + 3]));
}

// Blocks of a 4:2:0 frame of side x side pixels.
inline uint64_t Blocks420(uint64_t side) {
  const uint64_t luma = (side + 7) / 8, chroma = (side + 15) / 16;
  return luma * luma + 2 * chroma * chroma;
}

// The largest square 4:2:0 frame (a multiple of 16) whose blocks `dataBytes`
// of data may cover at `bitsPerBlock` bits per block.
inline uint32_t LargestAdmittedSide(size_t dataBytes, uint64_t bitsPerBlock) {
  uint32_t side = 16;
  while (Blocks420(side + 16) * bitsPerBlock <= uint64_t(dataBytes) * 8 && side + 16 <= 65500) side += 16;
  return side;
}

}  // namespace hostile_detail

// The shapes, made from the photos in dataDir (tests/data).
inline std::vector<HostileShape> HostileShapes(const fs::path& dataDir) {
  using namespace hostile_detail;
  const std::vector<uint8_t> small = zur_test::ReadFileBytes(dataDir / "photo_160x120.jpg");
  const std::vector<uint8_t> icc = zur_test::ReadFileBytes(dataDir / "icc_rgb.jpg");
  // 67 KB of real scan data, re-encoded for the other coding modes.
  const std::vector<uint8_t> photo = zur_test::ReadFileBytes(dataDir / "photo_640x480.jpg");
  const Bitmap picture = DecodeJpegBytes(photo);
  const std::vector<uint8_t> progressive = EncodeJpeg(picture, 85, true);
  const std::vector<uint8_t> arithmetic = zur_test::EncodeWithLibjpeg(picture, 85, zur_test::kArithmetic);
  const std::vector<uint8_t> tiny = EncodeJpeg(zur_test::SolidBitmap(16, 16, 90, 120, 150), 75, false);
  const std::vector<uint8_t> tinyProgressive = EncodeJpeg(zur_test::SolidBitmap(16, 16, 90, 120, 150), 75, true);

  const std::string tooMany = "JPEG header has too many segments";
  const std::string tooShort = "JPEG data too short";
  std::vector<HostileShape> shapes = {
      {"segments_app1_200000", "200,000 one-byte APP1 segments", tooMany, WithTinySegments(small, 0xE1, 200000)},
      {"segments_app2_200000", "200,000 one-byte APP2 segments", tooMany, WithTinySegments(small, 0xE2, 200000)},
      {"segments_app2_990", "990 one-byte APP2 segments before an ICC profile", "",
       WithTinySegments(icc, 0xE2, 990)},
      {"huffman_22000", "67 KB of Huffman scan data under 22000 x 22000", tooShort, WithFrameSize(photo, 22000, 22000)},
      {"arithmetic_22000", "arithmetic scan data under 22000 x 22000", tooShort,
       WithFrameSize(arithmetic, 22000, 22000)},
      {"progressive_16000", "progressive scan data under 16000 x 16000", tooShort,
       WithFrameSize(progressive, 16000, 16000)},
      // Up to kMaxShortDataPixels any data decodes: the dearest such file.
      {"free_4000_baseline", "600 bytes under 4000 x 4000", "", WithFrameSize(tiny, 4000, 4000)},
      {"free_4000_progressive", "a progressive 600 bytes under 4000 x 4000", "",
       WithFrameSize(tinyProgressive, 4000, 4000)},
  };
  // The largest frames the data rule admits for the real data of each mode.
  const struct {
    const char* name;
    const std::vector<uint8_t>* bytes;
    uint64_t bitsPerBlock;
  } admitted[] = {
      {"admitted_huffman", &photo, kMinBitsPerBlockSequential},
      {"admitted_progressive", &progressive, kMinBitsPerBlockProgressive},
      {"admitted_arithmetic", &arithmetic, kMinBitsPerBlockArithmetic},
  };
  for (const auto& a : admitted) {
    const uint32_t side = LargestAdmittedSide(ScanDataBytes(*a.bytes), a.bitsPerBlock);
    shapes.push_back({a.name,
                      std::to_string(a.bytes->size() / 1024) + " KB under " + std::to_string(side) + " x " +
                          std::to_string(side) + ", the most its data admits",
                      "", WithFrameSize(*a.bytes, side, side)});
  }
  return shapes;
}

}  // namespace robust

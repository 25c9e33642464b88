// Hostile JPEG files at their real sizes, made from the test photos when a
// test or the hardening run needs them (the large ones are not stored in
// the repository): many metadata segments, little real scan data under a
// huge header in each coding mode, and the largest frames the decoder's
// work bound still admits for that data and for data at its floor (no
// entropy data, one DC scan, 100 refinement scans over the full band),
// which must keep to the bound of their byte count.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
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

// Whether the decoder's header check admits the bytes (the header as
// libjpeg reads it, the census over the bytes, the work bound).
inline bool Admitted(const std::vector<uint8_t>& jpeg) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  const uint64_t pixels = uint64_t(cinfo.image_width) * cinfo.image_height;
  const bool admitted =
      pixels <= kMaxDecodePixels && WithinBound(FrameWorkOf(cinfo, TakeJpegCensus(jpeg.data(), jpeg.size())));
  jpeg_destroy_decompress(&cinfo);
  return admitted;
}

// The largest side (a multiple of 16) for which make(side) is admitted,
// searched between 16 and 65504, and the bytes made for it.
template <class Make>
std::pair<uint32_t, std::vector<uint8_t>> LargestAdmitted(const Make& make) {
  uint32_t low = 1, high = 65504 / 16 + 1;  // in units of 16; low admitted, high not
  while (high - low > 1) {
    const uint32_t mid = (low + high) / 2;
    if (Admitted(make(mid * 16))) low = mid; else high = mid;
  }
  return {low * 16, make(low * 16)};
}

// The bytes up to the end of the first `scans` scans, then EOI: a file cut
// at a scan boundary with the end marker added.
inline std::vector<uint8_t> FirstScans(const std::vector<uint8_t>& jpeg, int scans) {
  size_t pos = 2;
  int seen = 0;
  while (pos + 2 <= jpeg.size() && jpeg[pos] == 0xFF) {
    const uint8_t code = jpeg[pos + 1];
    if (code == 0xD9 || pos + 4 > jpeg.size()) break;
    if (code == 0xDA && seen == scans) break;
    pos += 2 + (size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
    if (code == 0xDA) {
      ++seen;
      while (pos + 1 < jpeg.size() &&
             !(jpeg[pos] == 0xFF && jpeg[pos + 1] != 0 && (jpeg[pos + 1] < 0xD0 || jpeg[pos + 1] > 0xD7)))
        ++pos;
    }
  }
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + long(pos));
  // A DHT left before the cut belongs to the scan cut away.
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// The last scan (with the tables just before it) repeated until the file
// holds `scans` scans; libjpeg warns of the repeats and decodes them.
inline std::vector<uint8_t> WithRepeatedLastScan(const std::vector<uint8_t>& jpeg, int have, int scans) {
  size_t pos = 2, lastStart = 0, previous = 0, eoi = jpeg.size();
  while (pos + 2 <= jpeg.size() && jpeg[pos] == 0xFF) {
    const uint8_t code = jpeg[pos + 1];
    if (code == 0xD9 || pos + 4 > jpeg.size()) {
      eoi = pos;
      break;
    }
    if (code == 0xDA) lastStart = (previous && jpeg[previous + 1] == 0xC4) ? previous : pos;
    previous = pos;
    pos += 2 + (size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
    if (code == 0xDA)
      while (pos + 1 < jpeg.size() &&
             !(jpeg[pos] == 0xFF && jpeg[pos + 1] != 0 && (jpeg[pos + 1] < 0xD0 || jpeg[pos + 1] > 0xD7)))
        ++pos;
  }
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + long(eoi));
  for (int i = have; i < scans; ++i) out.insert(out.end(), jpeg.begin() + long(lastStart), jpeg.begin() + long(eoi));
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// DC in two scans, then each component's full AC band at point transform
// 10 and its ten refinement scans: the longest progression libjpeg accepts.
inline std::vector<jpeg_scan_info> FullRefinementScript() {
  std::vector<jpeg_scan_info> script;
  jpeg_scan_info dc{};
  dc.comps_in_scan = 3;
  for (int c = 0; c < 3; ++c) dc.component_index[c] = c;
  dc.Ss = dc.Se = 0;
  dc.Ah = 0;
  dc.Al = 1;
  script.push_back(dc);
  dc.Ah = 1;
  dc.Al = 0;
  script.push_back(dc);
  // Luma last, whose scans cover the most blocks: the one a file repeats.
  for (int c = 2; c >= 0; --c) {
    jpeg_scan_info ac{};
    ac.comps_in_scan = 1;
    ac.component_index[0] = c;
    ac.Ss = 1;
    ac.Se = 63;
    ac.Ah = 0;
    ac.Al = 10;
    script.push_back(ac);
    for (int bit = 10; bit > 0; --bit) {
      ac.Ah = bit;
      ac.Al = bit - 1;
      script.push_back(ac);
    }
  }
  return script;
}

// The file with COM segments before its EOI, so that it holds `size`
// bytes: the census counts them as the picture's.
inline std::vector<uint8_t> PaddedTo(std::vector<uint8_t> jpeg, size_t size) {
  jpeg.resize(jpeg.size() - 2);  // the EOI
  while (jpeg.size() + 2 < size) {
    const size_t payload = std::min<size_t>(65533, std::max<size_t>(size - jpeg.size() - 2, 4) - 4);
    jpeg.insert(jpeg.end(), {0xFF, 0xFE, uint8_t((payload + 2) >> 8), uint8_t((payload + 2) & 0xFF)});
    jpeg.insert(jpeg.end(), payload, 0);
  }
  jpeg.insert(jpeg.end(), {0xFF, 0xD9});
  return jpeg;
}

// The largest zero-coefficient file of the script (the last scan repeated up
// to `scans`) that the bound admits. Its size grows with the frame, nearly
// in proportion to the blocks: the search runs over a small file's header
// padded to the size a larger one would have, and only the result is made
// at its real size (a step smaller while the real bytes fall short).
inline std::pair<uint32_t, std::vector<uint8_t>> LargestAdmittedZeroFile(const std::vector<jpeg_scan_info>& script,
                                                                         int scans) {
  const auto make = [&](uint32_t side) {
    return WithRepeatedLastScan(zur_test::ZeroCoefficientJpeg(side, side, script), int(script.size()), scans);
  };
  const auto mcus = [](uint32_t side) { return double((side + 15) / 16) * double((side + 15) / 16); };
  const std::vector<uint8_t> small = make(256), larger = make(512);
  const double perMcu = double(larger.size() - small.size()) / (mcus(512) - mcus(256));
  const double fixed = double(small.size()) - perMcu * mcus(256);
  auto found = LargestAdmitted([&](uint32_t side) {
    return PaddedTo(WithFrameSize(small, side, side), size_t(fixed + perMcu * mcus(side)));
  });
  std::vector<uint8_t> bytes = make(found.first);
  while (!Admitted(bytes) && found.first > 16) bytes = make(found.first -= 16);
  return {found.first, bytes};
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
      // A photo of usual size decodes from any data.
      {"free_4000_baseline", "600 bytes under 4000 x 4000", "", WithFrameSize(tiny, 4000, 4000)},
      {"free_4000_progressive", "a progressive 600 bytes under 4000 x 4000", "",
       WithFrameSize(tinyProgressive, 4000, 4000)},
  };
  // The largest frames the bound admits for the real data of each mode.
  const struct {
    const char* name;
    const std::vector<uint8_t>* bytes;
  } admitted[] = {
      {"admitted_huffman", &photo},
      {"admitted_progressive", &progressive},
      {"admitted_arithmetic", &arithmetic},
  };
  for (const auto& a : admitted) {
    const auto found = LargestAdmitted([&](uint32_t side) { return WithFrameSize(*a.bytes, side, side); });
    shapes.push_back({a.name,
                      std::to_string(a.bytes->size() / 1024) + " KB under " + std::to_string(found.first) + " x " +
                          std::to_string(found.first) + ", the most its data admits",
                      "", found.second});
  }
  // The dearest frames of each shape whose data is at its floor, and the
  // same header a little larger, refused: a baseline frame over no entropy
  // data, a progressive frame of one DC scan, and DC plus refinement scans
  // over the full AC band, the last repeated up to the scan limit.
  const std::vector<uint8_t> noData = FirstScans(tiny, 1);
  const std::vector<uint8_t> dcOnly = FirstScans(tinyProgressive, 1);
  const struct {
    const char* name;
    const char* what;
    const std::vector<uint8_t>* bytes;
  } floors[] = {
      {"floor_baseline", "a baseline frame over no entropy data", &noData},
      {"floor_dc_scan", "a progressive frame of one DC scan", &dcOnly},
  };
  for (const auto& f : floors) {
    const auto found = LargestAdmitted([&](uint32_t side) { return WithFrameSize(*f.bytes, side, side); });
    const std::string side = std::to_string(found.first);
    shapes.push_back({std::string(f.name) + "_admitted", std::string(f.what) + ", " + side + " x " + side, "",
                      found.second});
    const uint32_t above = found.first + found.first / 4;
    shapes.push_back({std::string(f.name) + "_above", std::string(f.what) + ", " + std::to_string(above) + " x " +
                                                          std::to_string(above),
                      tooShort, WithFrameSize(*f.bytes, above, above)});
  }
  const auto refined = LargestAdmittedZeroFile(FullRefinementScript(), kMaxProgressiveScans);
  const std::string side = std::to_string(refined.first);
  shapes.push_back({"floor_refinement_admitted",
                    std::to_string(kMaxProgressiveScans) + " DC and full-band refinement scans, " + side + " x " +
                        side + " (" + std::to_string(refined.second.size() / 1024) + " KB)",
                    "", refined.second});
  const uint32_t above = refined.first + refined.first / 4;
  shapes.push_back({"floor_refinement_above",
                    "the same scans under " + std::to_string(above) + " x " + std::to_string(above), tooShort,
                    WithFrameSize(refined.second, above, above)});
  return shapes;
}

}  // namespace robust

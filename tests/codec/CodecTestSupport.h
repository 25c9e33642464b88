// Helpers for the codec tests beside the shared file ones: PNM reading and
// writing for the libjpeg-turbo tools, and small JPEG segment surgery.
#pragma once

#include "PlatformTestSupport.h"
#include "TestSupport.h"
#include "imaging/Imaging.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace codectest {

namespace fs = std::filesystem;

using zur_test::Fixture;
using zur_test::ReadFileBytes;
using zur_test::TempFolder;
using zur_test::WriteFileBytes;

inline std::string Quote(const fs::path& path) { return zur_test::ShellQuote(path); }

// Runs a shell command; true when it exits with 0, or with 2 when
// warningsAllowed (djpeg's exit code after a warning such as a truncated file).
inline bool RunTool(const std::string& command, bool warningsAllowed = false) {
  const int code = zur_test::RunCommand(command);
  return code == 0 || (warningsAllowed && code == 2);
}

// Reads P5 (gray, expanded to three equal channels) or P6 at maxval 255.
inline Bitmap ReadPnm(const fs::path& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  size_t pos = 0;
  auto token = [&] {
    std::string t;
    while (pos < bytes.size()) {
      const char c = char(bytes[pos]);
      if (c == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
      } else if (std::isspace(static_cast<unsigned char>(c))) {
        if (!t.empty()) break;
        ++pos;
      } else {
        t += c;
        ++pos;
      }
    }
    return t;
  };
  const std::string magic = token();
  const int w = std::stoi(token());
  const int h = std::stoi(token());
  const int maxval = std::stoi(token());
  ++pos;  // the single blank after maxval
  if (maxval != 255 || (magic != "P5" && magic != "P6")) throw std::runtime_error("unexpected PNM " + path.string());
  const size_t channels = magic == "P6" ? 3 : 1;
  if (bytes.size() - pos < size_t(w) * size_t(h) * channels) throw std::runtime_error("short PNM " + path.string());
  Bitmap bitmap(w, h);
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
    for (size_t c = 0; c < 3; ++c) bitmap.pixels[i * 3 + c] = bytes[pos + i * channels + (channels == 3 ? c : 0)];
  }
  return bitmap;
}

inline void WritePpm(const fs::path& path, const Bitmap& bitmap) {
  std::ostringstream header;
  header << "P6\n" << bitmap.width << " " << bitmap.height << "\n255\n";
  std::vector<uint8_t> bytes;
  const std::string h = header.str();
  bytes.insert(bytes.end(), h.begin(), h.end());
  bytes.insert(bytes.end(), bitmap.pixels.begin(), bitmap.pixels.end());
  WriteFileBytes(path, bytes);
}

// Deterministic picture with smooth areas, edges and noise, so that every
// codec stage (DCT, quantisation, upsampling) has something to do.
inline Bitmap TestPattern(int w, int h, uint32_t seed = 1) {
  Bitmap bitmap(w, h);
  uint32_t state = seed;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      state = state * 1664525u + 1013904223u;
      uint8_t* p = &bitmap.pixels[(size_t(y) * size_t(w) + size_t(x)) * 3];
      p[0] = uint8_t(x * 255 / (w > 1 ? w - 1 : 1));
      p[1] = uint8_t((x / 4 + y / 4) % 2 ? 200 : 40);
      p[2] = uint8_t(state >> 24);
    }
  }
  return bitmap;
}

// Decodes a JPEG file with djpeg; extra holds additional switches.
inline Bitmap Djpeg(const TempFolder& dir, const fs::path& jpeg, const std::string& extra = "") {
  const fs::path out = dir / "djpeg-out.pnm";
  if (!RunTool(zur_test::Tool("djpeg") + " -dct float " + extra + " -outfile " + Quote(out) + " " + Quote(jpeg) +
                   " 2>" + zur_test::NullDevice(),
               true))
    throw std::runtime_error("djpeg failed on " + jpeg.string());
  return ReadPnm(out);
}

// Encodes a bitmap with cjpeg; switches as cjpeg takes them.
inline std::vector<uint8_t> Cjpeg(const TempFolder& dir, const Bitmap& bitmap, const std::string& switches) {
  const fs::path ppm = dir / "cjpeg-in.ppm";
  const fs::path jpeg = dir / "cjpeg-out.jpg";
  WritePpm(ppm, bitmap);
  if (!RunTool(zur_test::Tool("cjpeg") + " " + switches + " -outfile " + Quote(jpeg) + " " + Quote(ppm)))
    throw std::runtime_error("cjpeg failed: " + switches);
  return ReadFileBytes(jpeg);
}

// Byte offset of the first marker `code` (FF code) outside entropy data,
// walking the segments from SOI; npos when absent before SOS.
inline size_t FindSegment(const std::vector<uint8_t>& jpeg, uint8_t code) {
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
    if (jpeg[pos + 1] == code) return pos;
    if (jpeg[pos + 1] == 0xDA) break;
    pos += 2 + (size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
  }
  return std::string::npos;
}

// Inserts a whole segment (marker, length, payload) right after SOI.
inline std::vector<uint8_t> InsertAfterSoi(const std::vector<uint8_t>& jpeg, uint8_t code,
                                           const std::vector<uint8_t>& payload) {
  std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
  const size_t length = payload.size() + 2;
  out.insert(out.end(), {0xFF, code, uint8_t(length >> 8), uint8_t(length & 0xFF)});
  out.insert(out.end(), payload.begin(), payload.end());
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// Removes every segment with marker `code` before the first SOS.
inline std::vector<uint8_t> StripSegments(const std::vector<uint8_t>& jpeg, uint8_t code) {
  std::vector<uint8_t> out = jpeg;
  for (size_t at; (at = FindSegment(out, code)) != std::string::npos;) {
    const size_t length = 2 + (size_t(out[at + 2]) << 8 | out[at + 3]);
    out.erase(out.begin() + long(at), out.begin() + long(at + length));
  }
  return out;
}

// Rewrites the frame size in the SOF0/SOF1/SOF2 segment.
inline std::vector<uint8_t> PatchFrameSize(std::vector<uint8_t> jpeg, uint16_t width, uint16_t height) {
  size_t at = std::string::npos;
  for (uint8_t code : {0xC0, 0xC1, 0xC2})
    if (at == std::string::npos) at = FindSegment(jpeg, code);
  if (at == std::string::npos) throw std::runtime_error("no SOF");
  jpeg[at + 5] = uint8_t(height >> 8);
  jpeg[at + 6] = uint8_t(height & 0xFF);
  jpeg[at + 7] = uint8_t(width >> 8);
  jpeg[at + 8] = uint8_t(width & 0xFF);
  return jpeg;
}

// Payloads of all segments with marker `code` before the first SOS.
inline std::vector<std::vector<uint8_t>> SegmentPayloads(const std::vector<uint8_t>& jpeg, uint8_t code) {
  std::vector<std::vector<uint8_t>> result;
  size_t pos = 2;
  while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
    const size_t length = size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3];
    if (jpeg[pos + 1] == code) result.emplace_back(jpeg.begin() + long(pos + 4), jpeg.begin() + long(pos + 2 + length));
    pos += 2 + length;
  }
  return result;
}

inline std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "<no error>";
}

}  // namespace codectest

// Public interface of the image pipeline: JPEG codec, percentage scaler and
// one-photo recompression. Standard library and libjpeg only; every function
// is reentrant and keeps no state, so the user-interface thread and the batch
// worker may call them at the same time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

// An in-memory picture: three bytes per pixel (red, green, blue), rows top to
// bottom, stride width * 3. Width or height 0 makes it empty.
struct Bitmap {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;

  Bitmap() = default;
  Bitmap(int32_t w, int32_t h);  // zeroed pixels
  bool empty() const { return width <= 0 || height <= 0; }
};

// One complete JPEG file held in memory (or nothing).
using JpegBytes = std::vector<uint8_t>;

// Every failure of this layer; what() is the user-facing message text.
class ImagingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Largest bitmap the decoder accepts, in pixels (any real camera or panorama
// fits); a header asking for more fails before anything large is allocated.
constexpr uint64_t kMaxDecodePixels = 500'000'000ULL;
// Largest number of scans a progressive file may hold.
constexpr int kMaxProgressiveScans = 100;
// Cap on libjpeg's own working memory per decode (a progressive or
// multi-scan file keeps all coefficients: 3 to 6 bytes per pixel). A file
// that needs more fails with libjpeg's error instead of exhausting memory.
constexpr uint64_t kMaxDecoderMemory = 1ULL << 30;

// Quality = 100 - ratio, on 8-bit values.
uint8_t QualityFromRatio(int ratio);

// Baseline (or simple-progression) JFIF, 4:2:0, float DCT, Annex K tables
// scaled by quality. An empty bitmap gives zero bytes.
JpegBytes EncodeJpeg(const Bitmap& bitmap, uint8_t quality, bool progressive);

// Decodes a whole JPEG held in memory to RGB. Grayscale files pass through
// libjpeg's 236-level Floyd-Steinberg quantiser; CMYK/YCCK are converted.
Bitmap DecodeJpegBytes(const JpegBytes& bytes);

// Reads the file whole, then decodes it; *progressive receives whether the
// file holds more than one scan.
Bitmap DecodeJpegFile(const std::filesystem::path& path, bool* progressive = nullptr);

// Creates or truncates the file and writes all bytes; a short write (full
// disk) is an error.
void WriteJpegFile(const std::filesystem::path& path, const JpegBytes& bytes);

// round-half-even(length * (percentage / 100)) in a 64-bit significand.
int32_t ScaledLength(int32_t length, int percentage);

// Area average (box filter) of the whole source onto the whole destination,
// which already has its target size. At equal sizes it is a plain copy.
void StretchBitmap(Bitmap& destination, const Bitmap& source);
// The same with a chosen number of threads (0: by picture size); for benchmarks.
void StretchBitmapWithThreads(Bitmap& destination, const Bitmap& source, int threads);

// Recompresses one photo. The destination is replaced atomically: on any
// failure the old destination (possibly the source itself) is left as it was.
void CompressFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                  int ratio, int resize);

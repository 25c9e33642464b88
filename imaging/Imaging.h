// Public interface of the image pipeline: JPEG codec, percentage scaler and
// one-photo recompression. Standard library and libjpeg only; every function
// is reentrant and keeps no state, so the user-interface thread and the batch
// worker may call them at the same time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

// An allocator that leaves new elements uninitialised unless a value is
// given (resize(n) does not clear, resize(n, 0) does), so that a picture the
// decoder or the stretch fills entirely is not cleared first.
template <class T>
struct UninitialisedAllocator : std::allocator<T> {
  template <class U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <class U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using PixelBuffer = std::vector<uint8_t, UninitialisedAllocator<uint8_t>>;

// An in-memory picture: three bytes per pixel (red, green, blue), rows top to
// bottom, stride width * 3. Width or height 0 makes it empty.
struct Bitmap {
  int32_t width = 0;
  int32_t height = 0;
  PixelBuffer pixels;

  Bitmap() = default;
  Bitmap(int32_t w, int32_t h);  // zeroed pixels
  // For a target that is written whole before it is read (a decode, a
  // stretch): the pixels hold whatever the memory held.
  static Bitmap Uninitialised(int32_t w, int32_t h);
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
// Above this many pixels, compressed data too short to describe the whole
// picture is refused before the bitmap (3 bytes a pixel, so about 150 MB
// here) is allocated; smaller pictures decode with the missing part
// mid-gray, as libjpeg leaves it.
constexpr uint64_t kMaxShortDataPixels = 50'000'000ULL;
// Largest number of scans a progressive file may hold.
constexpr int kMaxProgressiveScans = 100;
// Cap on libjpeg's own working memory per decode (a progressive or
// multi-scan file keeps all coefficients: 3 to 6 bytes per pixel). A file
// that needs more fails with libjpeg's error instead of exhausting memory.
constexpr uint64_t kMaxDecoderMemory = 1ULL << 30;

// Quality = 100 - ratio, on 8-bit values. Valid for ratios 0 to 100 (giving
// 100 to 0; libjpeg treats 0 as 1); other ratios wrap modulo 256, so callers
// check the range first (CompressFile refuses it).
uint8_t QualityFromRatio(int ratio);

// Baseline (or simple-progression) JFIF, 4:2:0, float DCT, Annex K tables
// scaled by quality. An empty bitmap gives zero bytes.
JpegBytes EncodeJpeg(const Bitmap& bitmap, uint8_t quality, bool progressive);

// Decodes a whole JPEG held in memory to RGB. Grayscale files pass through
// libjpeg's 236-level Floyd-Steinberg quantiser; CMYK/YCCK are converted.
// Data that ends early in the scan decodes, the part it did not reach as
// libjpeg leaves it (mid-gray); only above kMaxShortDataPixels is data too
// short for its header refused ("JPEG data too short for W x H pixels").
Bitmap DecodeJpegBytes(const JpegBytes& bytes);

// Reads the file whole, then decodes it; *progressive receives whether the
// file holds more than one scan. Anything but a regular file (a folder, a
// FIFO, a device) is refused at once with "Cannot open file "<path>". <reason>",
// without waiting for a writer.
Bitmap DecodeJpegFile(const std::filesystem::path& path, bool* progressive = nullptr);

// Creates or truncates the file and writes all bytes; a short write (full
// disk) is an error. Not crash-safe: CompressFile does not use it but
// replaces its destination through ReplaceFileAtomically (fileio/).
void WriteJpegFile(const std::filesystem::path& path, const JpegBytes& bytes);

// round-half-even(length * (percentage / 100)) in a 64-bit significand.
int32_t ScaledLength(int32_t length, int percentage);

// Area average (box filter) of the whole source onto the whole destination,
// which already has its target size. At equal sizes it is a plain copy.
// Every destination pixel is written, so the destination may be made with
// Bitmap::Uninitialised. Large pictures are split over up to 8 threads that
// this call starts and joins before it returns; they touch only the two
// bitmaps.
void StretchBitmap(Bitmap& destination, const Bitmap& source);
// The same with a chosen number of threads (0: by picture size); for benchmarks.
void StretchBitmapWithThreads(Bitmap& destination, const Bitmap& source, int threads);

// Recompresses one photo: decode (with the metadata MetadataCodec.h keeps),
// stretch when resize < 100, encode once, then replace the destination
// atomically with ReplaceFileAtomically (never WriteJpegFile): on any
// failure the old destination (possibly the source itself) is left as it
// was. In place the photo is replaced only while it is still the file that
// was read ("Cannot replace file "<path>". It changed while it was being
// recompressed" otherwise). Ratio and resize must lie in 0..100.
void CompressFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                  int ratio, int resize);

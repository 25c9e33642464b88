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

// What a user interface needs of a failure beside its message, as data: the
// libjpeg message code of "JPEG error #<code>", or the parts of a message
// about a file, "<action> "<path>". <reason>" (action "Cannot open file",
// path the absolute path text, reason the system's text). Message() is the
// message the parts make; messages without such parts leave them empty.
struct FailureDetail {
  int jpegCode = 0;
  std::string action;
  std::string path;
  std::string reason;
  // The photo was left as it is on purpose, to keep its data (damaged data in
  // place, data after the picture, a photo that changed meanwhile, a
  // recompression that could not be opened again): a batch
  // counts it and goes on, where any other failure ends the batch.
  bool kept = false;
  std::string Message() const {
    if (jpegCode != 0) return "JPEG error #" + std::to_string(jpegCode);
    return action + " \"" + path + "\". " + reason;
  }
};

// Every failure of this layer; what() is the user-facing message text, and
// detail() its parts where it has them (a libjpeg code, a file message).
class ImagingError : public std::runtime_error {
 public:
  explicit ImagingError(const std::string& message) : std::runtime_error(message) {}
  explicit ImagingError(const FailureDetail& detail) : std::runtime_error(detail.Message()), detail_(detail) {}
  const FailureDetail& detail() const { return detail_; }

 private:
  FailureDetail detail_;
};

// Largest bitmap the decoder accepts, in pixels (any real camera or panorama
// fits); a header asking for more fails before anything large is allocated.
// The decoder's other bounds on hostile input are in DecodeBounds.h.
constexpr uint64_t kMaxDecodePixels = 500'000'000ULL;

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
// libjpeg leaves it (mid-gray); only a header whose work exceeds the bound
// of the bytes is refused ("JPEG data too short for W x H pixels"), with
// the other header bounds of DecodeBounds.h.
Bitmap DecodeJpegBytes(const JpegBytes& bytes);

// Reads the file's picture whole (up to its end-of-image marker), then
// decodes it; *progressive receives whether the file holds more than one
// scan. Anything but a regular file (a folder, a
// FIFO, a device) is refused at once with "Cannot open file "<path>". <reason>",
// without waiting for a writer.
Bitmap DecodeJpegFile(const std::filesystem::path& path, bool* progressive = nullptr);

// The thumbnail's decode: as DecodeJpegFile (the same bytes read, the same
// checks and errors), but a photo above 2 megapixels that is at least twice
// the size it is drawn at in a box of boxWidth x boxHeight pixels (fitted,
// aspect kept) is decoded at a reduced DCT scale (1/2, 1/4 or 1/8: the
// smallest that stays twice that size).
Bitmap DecodeJpegFileToFit(const std::filesystem::path& path, int32_t boxWidth, int32_t boxHeight);
// The scale denominator DecodeJpegFileToFit uses for a photo of that size.
unsigned ThumbnailScaleDenominator(int64_t width, int64_t height, int64_t boxWidth, int64_t boxHeight);

// Replaces the file (or creates it) with exactly the bytes, through
// ReplaceFileAtomically (fileio/): a failure (a full disk, a missing folder)
// or a crash leaves the old file as it was. Fails with "Cannot create
// file", "Cannot write file" or "Cannot replace file" and the path.
void WriteJpegFile(const std::filesystem::path& path, const JpegBytes& bytes);

// round-half-even(length * (percentage / 100)), each step rounded to a
// 64-bit significand as the x87's extended format rounds it, in exact
// integer arithmetic. Percentage 0..100 (others are clamped); a negative
// length gives the negative of its magnitude's result.
int32_t ScaledLength(int32_t length, int percentage);

// Area average (box filter) of the whole source onto the whole destination,
// which already has its target size, one output row after another on the
// calling thread. At equal sizes it is a plain copy. Every destination pixel
// is written, so the destination may be made with Bitmap::Uninitialised.
void StretchBitmap(Bitmap& destination, const Bitmap& source);

// Recompresses one photo: decode (with the metadata MetadataCodec.h keeps),
// stretch when resize < 100, encode once, then replace the destination
// atomically with ReplaceFileAtomically: on any
// failure the old destination (possibly the source itself) is left as it
// was. In place the photo is replaced only while it is still the file that
// was read ("Cannot replace file "<path>". It changed while it was being
// recompressed" otherwise), never when libjpeg warned of damaged data or a
// progressive photo's scans stop early ("Cannot replace file "<path>". Its
// JPEG data is damaged, …"), never when data follows the picture ("… It
// holds data after the picture (such as a motion photo's video), …") and
// never by an empty file ("… At 5 % it would have no pixels (0 x 0), …");
// nor, in place or not, by bytes the decoder's bounds (DecodeBounds.h)
// would refuse to open ("Cannot replace file" or "Cannot write file", then
// "… Recompressed, it could not be opened again (JPEG data too short for
// W x H pixels), …": a large flat picture re-encoded progressively); these
// refusals leave the photo as it is and carry FailureDetail::kept.
// Into another folder a target without pixels is written as an empty file.
// Ratio and resize must lie in 0..100.
void CompressFile(const std::filesystem::path& source, const std::filesystem::path& destination,
                  int ratio, int resize);

// The whole-file read of the decoders, bounded by the picture in the file.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "imaging/CodecSteps.h"
#include "imaging/DecodeBounds.h"

namespace {

// The first piece: enough for the header of most photos, and all that is
// read of a file that is no JPEG. Later reads are no longer than
// kReadPiece, so that no more than that of what follows the picture is read.
constexpr size_t kFirstPiece = 64 << 10;
constexpr size_t kReadPiece = 256 << 10;

}  // namespace

FileBytes ReadPicture(File& file, uint64_t size) {
  if (size > SIZE_MAX) throw ImagingError(kOutOfMemoryMessage);
  const size_t total = size_t(size);
  FileBytes bytes;
  size_t capacity = std::min(total, kFirstPiece);
  bytes.data.reset(new (std::nothrow) uint8_t[std::max<size_t>(capacity, 1)]);
  if (!bytes.data) throw ImagingError(kOutOfMemoryMessage);
  JpegWalk walk;
  size_t have = 0;
  for (;;) {
    const size_t want = std::min(capacity - have, kReadPiece);
    if (file.ReadUpTo(bytes.data.get() + have, want) != want) throw ImagingError(kStreamReadError);
    have += want;
    if (walk.Advance(bytes.data.get(), have, have == total)) break;
    if (have < capacity) continue;
    // Doubled, so that the copies cost no more than the bytes once more.
    const size_t grown = capacity > total / 2 ? total : capacity * 2;
    std::unique_ptr<uint8_t[]> larger(new (std::nothrow) uint8_t[grown]);
    if (!larger) throw ImagingError(kOutOfMemoryMessage);
    std::memcpy(larger.get(), bytes.data.get(), have);
    bytes.data = std::move(larger);
    capacity = grown;
  }
  const size_t end = walk.PictureEnd();
  bytes.size = end != 0 ? end : have;
  if (end != 0 && total > end) {
    // Padding or data: only the first bytes after the picture decide.
    uint8_t tail[kMaxTrailingPadding + 1];
    const size_t look = std::min<size_t>(total - end, sizeof tail);
    const size_t held = std::min(look, have - end);
    std::memcpy(tail, bytes.data.get() + end, held);
    if (held < look && file.ReadUpTo(tail + held, look - held) != look - held)
      throw ImagingError(kStreamReadError);
    bytes.dataAfterPicture = !TrailingPadding(tail, look, total - end);
  }
  return bytes;
}

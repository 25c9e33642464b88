// EXIF orientation and ICC profile: reading from files, writing on encode.
#include "CodecTestSupport.h"

#include "imaging/MetadataCodec.h"
#include "imaging/Metadata.h"

using namespace codectest;

namespace {

// APP1 payload with IFD0 holding `entries` (tag, type, count, value16).
struct Entry {
  // The fields are written as given, so a test can pair a tag with a wrong type or count.
  uint16_t tag, type;
  uint32_t count;
  uint16_t value;
};

// The TIFF header starts at byte 6, after the signature, and IFD offsets count from there, so 8
// means right behind the header. Another ifdOffset changes only the number written: the IFD stays
// in place and the offset points elsewhere.
std::vector<uint8_t> Exif(bool bigEndian, const std::vector<Entry>& entries, uint32_t ifdOffset = 8) {
  std::vector<uint8_t> out{'E', 'x', 'i', 'f', 0, 0};
  auto u16 = [&](uint16_t v) {
    if (bigEndian) out.insert(out.end(), {uint8_t(v >> 8), uint8_t(v)});
    else out.insert(out.end(), {uint8_t(v), uint8_t(v >> 8)});
  };
  // The order of the two halves follows the byte order as well: 8 becomes 00 00 00 08 or 08 00 00
  // 00.
  auto u32 = [&](uint32_t v) {
    if (bigEndian) { u16(uint16_t(v >> 16)); u16(uint16_t(v)); }
    else { u16(uint16_t(v)); u16(uint16_t(v >> 16)); }
  };
  out.insert(out.end(), bigEndian ? std::initializer_list<uint8_t>{'M', 'M'} : std::initializer_list<uint8_t>{'I', 'I'});
  u16(42);
  u32(ifdOffset);
  u16(uint16_t(entries.size()));
  // An entry takes 12 bytes, the first at payload offset 16, behind the two-byte entry count at
  // 14. Tests that patch single bytes rely on these offsets.
  for (const Entry& e : entries) {
    u16(e.tag);
    u16(e.type);
    u32(e.count);
    u16(e.value);
    // A 16-bit value sits in the first two bytes of the four-byte value field in both byte orders,
    // so the padding comes after it.
    u16(0);
  }
  // A next-IFD offset of 0 ends the chain.
  u32(0);
  return out;
}

// The header is 14 bytes: a 12-byte signature with its closing zero, the sequence number and the
// chunk count. Nothing is checked, so tests can build invalid numbering.
std::vector<uint8_t> IccChunk(int sequence, int count, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> out{'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0, uint8_t(sequence), uint8_t(count)};
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// A profile-shaped blob: only the colour space at offset 16 matters here.
std::vector<uint8_t> FakeProfile(const char space[4], size_t size) {
  // The size must be at least 20, since the colour space fills bytes 16 to 19.
  std::vector<uint8_t> profile(size);
  // The bytes vary with position, so chunks joined in the wrong order give a different profile.
  for (size_t i = 0; i < size; ++i) profile[i] = uint8_t(i * 7 + 3);
  std::copy(space, space + 4, profile.begin() + 16);
  return profile;
}

JpegMetadata MetadataOf(const TempFolder& dir, const JpegBytes& jpeg, Bitmap* bitmap = nullptr) {
  const fs::path file = dir / "meta.jpg";
  WriteFileBytes(file, jpeg);
  JpegMetadata metadata;
  // Starts at a value no decode should report, so an orientation left unset shows up in the
  // comparison.
  metadata.orientation = -1;
  const Bitmap decoded = DecodeJpegFileWithMetadata(file, nullptr, &metadata);
  if (bitmap) *bitmap = decoded;
  return metadata;
}

}  // namespace

TEST(ExifOrientation, ParsesIfd0InBothByteOrders) {
  // The whole payload is 32 bytes. Without the last 10 it ends at 22, six bytes into the entry:
  // tag and type survive, but the count is cut and the value is gone.
  const std::vector<uint8_t> truncated = [] {
    auto e = Exif(true, {{0x0112, 3, 1, 6}});
    e.resize(e.size() - 10);
    return e;
  }();
  struct Case {
    const char* name;
    std::vector<uint8_t> payload;
    int orientation;
  };
  // 0 means the payload is not EXIF, while 1 covers EXIF without a usable orientation. In the case
  // with too large a count, bytes 14 and 15 claim 65535 entries, yet the tag is found because it
  // lies within the data.
  const Case cases[] = {
      {"big endian", Exif(true, {{0x0112, 3, 1, 6}}), 6},
      {"little endian", Exif(false, {{0x0112, 3, 1, 8}}), 8},
      {"after other tags", Exif(false, {{0x010F, 2, 4, 0}, {0x0110, 2, 4, 0}, {0x0112, 3, 1, 3}}), 3},
      {"absent", Exif(true, {{0x010F, 2, 4, 0}}), 1},
      {"value 0", Exif(true, {{0x0112, 3, 1, 0}}), 1},
      {"value 9", Exif(true, {{0x0112, 3, 1, 9}}), 1},
      {"wrong type", Exif(true, {{0x0112, 4, 1, 6}}), 1},
      {"count 0", Exif(true, {{0x0112, 3, 0, 6}}), 1},
      {"IFD offset past end", Exif(true, {{0x0112, 3, 1, 6}}, 4000), 1},
      {"IFD offset inside header", Exif(true, {{0x0112, 3, 1, 6}}, 2), 1},
      {"entry cut off", truncated, 1},
      {"entry count too large", [] { auto e = Exif(false, {{0x0112, 3, 1, 6}}); e[14] = 0xFF; e[15] = 0xFF; return e; }(), 6},
      {"bad byte order", [] { auto e = Exif(true, {{0x0112, 3, 1, 6}}); e[6] = 'X'; return e; }(), 1},
      {"only signature", {'E', 'x', 'i', 'f', 0, 0}, 1},
      {"not EXIF (XMP)", {'h', 't', 't', 'p', ':', '/', '/'}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ParseExifOrientation(c.payload.data(), c.payload.size()), c.orientation) << c.name;
  }
  for (int o = 1; o <= 9; ++o) {
    const std::vector<uint8_t> built = BuildOrientationExif(o);
    // An empty result stands for orientation 1. Values 2 to 8 must survive the round trip, while 1
    // and 9 must both end as 1.
    EXPECT_EQ(built.empty() ? 1 : ParseExifOrientation(built.data(), built.size()), o >= 2 && o <= 8 ? o : 1);
  }
}

TEST(IccProfile, ChunksAreReassembledAndFiltered) {
  const std::vector<uint8_t> rgb = FakeProfile("RGB ", 300);
  const std::vector<uint8_t> a(rgb.begin(), rgb.begin() + 100), b(rgb.begin() + 100, rgb.begin() + 200),
      c(rgb.begin() + 200, rgb.end());
  using Chunks = std::vector<std::vector<uint8_t>>;
  struct Case {
    const char* name;
    Chunks chunks;
    bool kept;
  };
  // A profile is kept only if its chunks agree on the count and carry each number from 1 to that
  // count exactly once. The 19-byte case stops one byte short of the end of the colour space
  // field.
  const Case cases[] = {
      {"one chunk", {IccChunk(1, 1, rgb)}, true},
      {"in order", {IccChunk(1, 3, a), IccChunk(2, 3, b), IccChunk(3, 3, c)}, true},
      {"out of order, other APP2 between",
       {IccChunk(3, 3, c), {'M', 'P', 'F', 0}, IccChunk(1, 3, a), IccChunk(2, 3, b)}, true},
      {"missing chunk", {IccChunk(1, 3, a), IccChunk(3, 3, c)}, false},
      {"duplicate chunk", {IccChunk(1, 3, a), IccChunk(2, 3, b), IccChunk(2, 3, b), IccChunk(3, 3, c)}, false},
      {"counts disagree", {IccChunk(1, 3, a), IccChunk(2, 2, b), IccChunk(3, 3, c)}, false},
      {"sequence 0", {IccChunk(0, 1, rgb)}, false},
      {"sequence past count", {IccChunk(2, 1, rgb)}, false},
      {"gray profile", {IccChunk(1, 1, FakeProfile("GRAY", 300))}, false},
      {"CMYK profile", {IccChunk(1, 1, FakeProfile("CMYK", 300))}, false},
      {"shorter than a header", {IccChunk(1, 1, std::vector<uint8_t>(rgb.begin(), rgb.begin() + 19))}, false},
      {"none", {}, false},
  };
  for (const Case& k : cases) {
    // The pairs point into the chunk vectors, which must stay alive and unchanged until the
    // profile is assembled.
    std::vector<std::pair<const uint8_t*, size_t>> payloads;
    for (const auto& chunk : k.chunks) payloads.emplace_back(chunk.data(), chunk.size());
    EXPECT_EQ(AssembleIccProfile(payloads), k.kept ? rgb : std::vector<uint8_t>()) << k.name;
  }

  // Splitting at the chunk limit and back.
  const std::vector<uint8_t> large = FakeProfile("RGB ", 2 * kMaxIccChunkData + 5);
  const auto chunks = BuildIccChunks(large);
  ASSERT_EQ(chunks.size(), 3u);
  // Two full chunks and a remainder of 5 bytes, each behind its 14-byte header.
  EXPECT_EQ(chunks[0].size(), 14 + kMaxIccChunkData);
  EXPECT_EQ(chunks[2].size(), 14u + 5u);
  std::vector<std::pair<const uint8_t*, size_t>> payloads;
  for (const auto& chunk : chunks) payloads.emplace_back(chunk.data(), chunk.size());
  EXPECT_EQ(AssembleIccProfile(payloads), large);
  EXPECT_TRUE(BuildIccChunks({}).empty());
  // The chunk count is a single byte, so 255 chunks are the most a file can number. A profile
  // needing 256 yields no chunks at all rather than a truncated set.
  EXPECT_TRUE(BuildIccChunks(std::vector<uint8_t>(256 * kMaxIccChunkData)).empty());
}

TEST(DecodeWithMetadata, ReadsFixturesWithoutChangingPixels) {
  TempFolder dir;
  struct Case {
    const char* file;
    int orientation;
    bool icc;
  };
  for (const Case& c : {Case{"photo_160x120.jpg", 1, false}, Case{"oriented6.jpg", 6, false},
                        Case{"icc_rgb.jpg", 1, true}, Case{"progressive_320x240.jpg", 1, false},
                        Case{"cmyk_160x120.jpg", 1, false} /* its CMYK profile is dropped */}) {
    SCOPED_TRACE(c.file);
    bool progressive = false;
    JpegMetadata metadata;
    const Bitmap withMeta = DecodeJpegFileWithMetadata(Fixture(c.file), &progressive, &metadata);
    bool plainProgressive = false;
    // The plain decode is the reference: asking for metadata must change neither the pixels nor
    // the progressive flag.
    EXPECT_EQ(withMeta.pixels, DecodeJpegFile(Fixture(c.file), &plainProgressive).pixels);
    EXPECT_EQ(progressive, plainProgressive);
    EXPECT_EQ(metadata.orientation, c.orientation);
    if (c.icc) {
      // The profile must come back byte for byte, not merely be present.
      EXPECT_EQ(metadata.iccProfile, ReadFileBytes(Fixture("rgb_profile.icc")));
    } else {
      EXPECT_TRUE(metadata.iccProfile.empty());
    }
  }
  // Failures are those of DecodeJpegFile.
  JpegMetadata metadata;
  EXPECT_EQ(ErrorOf([&] { DecodeJpegFileWithMetadata(Fixture("empty.jpg"), nullptr, &metadata); }), "JPEG error #42");
}

TEST(DecodeWithMetadata, MalformedExifNeverFailsTheDecode) {
  TempFolder dir;
  const JpegBytes photo = ReadFileBytes(Fixture("photo_160x120.jpg"));
  const Bitmap reference = DecodeJpegBytes(photo);
  // The first payload ends after the byte order mark. The second has an IFD offset so close to the
  // 32-bit limit that adding a small size to it could wrap round. The third claims 65535 entries
  // and changes the type of the orientation entry from 3 to 9, so the search runs on to the end of
  // the data.
  const std::vector<std::vector<uint8_t>> payloads = {
      {'E', 'x', 'i', 'f', 0, 0, 'M', 'M'},
      Exif(true, {{0x0112, 3, 1, 6}}, 0xFFFFFFF0u),
      [] { auto e = Exif(false, {{0x0112, 3, 1, 6}}); e[14] = 0xFF; e[15] = 0xFF; e[18] = 9; return e; }(),
  };
  for (const auto& payload : payloads) {
    Bitmap bitmap;
    // Orientation falls back to 1, and the pixels must equal those of the untouched photo.
    EXPECT_EQ(MetadataOf(dir, InsertAfterSoi(photo, 0xE1, payload), &bitmap).orientation, 1);
    EXPECT_EQ(bitmap.pixels, reference.pixels);
  }
  // The first EXIF segment counts; a non-EXIF APP1 before it does not.
  const JpegBytes two = InsertAfterSoi(InsertAfterSoi(photo, 0xE1, Exif(false, {{0x0112, 3, 1, 3}})), 0xE1,
                                       {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', 0});
  // Each insertion goes directly behind SOI, so the segment added last, the non-EXIF one, comes
  // first in the file.
  EXPECT_EQ(MetadataOf(dir, two).orientation, 3);
}

TEST(EncodeWithMetadata, DefaultMetadataGivesEncodeJpegBytes) {
  const Bitmap photo = DecodeJpegFile(Fixture("photo_160x120.jpg"));
  for (bool progressive : {false, true}) {
    // Equal bytes mean that default metadata adds no marker at all.
    EXPECT_EQ(EncodeJpegWithMetadata(photo, 70, progressive, JpegMetadata{}), EncodeJpeg(photo, 70, progressive));
    JpegMetadata invalid;
    // 12 lies outside 1 to 8 and is treated like the default instead of being written.
    invalid.orientation = 12;
    EXPECT_EQ(EncodeJpegWithMetadata(photo, 70, progressive, invalid), EncodeJpeg(photo, 70, progressive));
  }
  // Metadata alone does not make a file: without pixels the result stays empty.
  EXPECT_TRUE(EncodeJpegWithMetadata(Bitmap(), 70, false, JpegMetadata{6, FakeProfile("RGB ", 100)}).empty());
}

TEST(EncodeWithMetadata, WritesOrientationAndProfileAfterJfif) {
  TempFolder dir;
  const Bitmap photo = DecodeJpegFile(Fixture("photo_160x120.jpg"));
  // Covers no profile, a small one, and one that needs four chunks, the last holding a single
  // byte.
  for (size_t profileSize : {size_t(0), size_t(2576), 3 * kMaxIccChunkData + 1}) {
    for (int orientation : {1, 6}) {
      SCOPED_TRACE("profile " + std::to_string(profileSize) + ", orientation " + std::to_string(orientation));
      JpegMetadata metadata;
      metadata.orientation = orientation;
      // Size 0 is skipped because FakeProfile writes to bytes 16 to 19 and needs room for them.
      if (profileSize) metadata.iccProfile = FakeProfile("RGB ", profileSize);
      const JpegBytes jpeg = EncodeJpegWithMetadata(photo, 70, true, metadata);

      // JFIF stays first; EXIF precedes the profile chunks.
      ASSERT_EQ(jpeg[3], 0xE0);
      const size_t app1 = FindSegment(jpeg, 0xE1), app2 = FindSegment(jpeg, 0xE2);
      // Orientation 1 is the default meaning, so no EXIF segment is written for it and the reader
      // still reports 1.
      EXPECT_EQ(app1 != std::string::npos, orientation != 1);
      EXPECT_EQ(app2 != std::string::npos, profileSize != 0);
      if (app1 != std::string::npos && app2 != std::string::npos) EXPECT_LT(app1, app2);

      Bitmap decoded;
      const JpegMetadata back = MetadataOf(dir, jpeg, &decoded);
      EXPECT_EQ(back.orientation, orientation);
      // For the largest size this also proves that splitting and reassembly work through a real
      // file.
      EXPECT_EQ(back.iccProfile, metadata.iccProfile);
      // Markers do not touch the picture: same pixels as the plain encoding.
      EXPECT_EQ(decoded.pixels, DecodeJpegBytes(EncodeJpeg(photo, 70, true)).pixels);
      // djpeg reads it too.
      WriteFileBytes(dir / "djpeg-in.jpg", jpeg);
      // An independent decoder must accept the extra segments and produce the same pixels.
      EXPECT_EQ(Djpeg(dir, dir / "djpeg-in.jpg").pixels, decoded.pixels);
    }
  }
}

// Encoder output against libjpeg-turbo's cjpeg, byte for byte.
#include "CodecTestSupport.h"

using namespace codectest;

namespace {

// Each call overwrites the same output file, so the bytes are read back before the next run. A
// failed run throws, so a stale file from an earlier quality can't be compared by mistake.
JpegBytes Cjpeg(const TempFolder& dir, const fs::path& ppm, int quality, bool progressive) {
  const fs::path out = dir / "cjpeg-out.jpg";
  // The switches shape the bytes. The DCT method changes coefficient rounding, and -baseline caps
  // quantiser values at 255, so tables stay 8-bit even at the lowest qualities. It does not rule
  // out -progressive.
  const std::string command = zur_test::Tool("cjpeg") + " -dct float -baseline -quality " + std::to_string(quality) +
                              (progressive ? " -progressive" : "") + " -outfile " + Quote(out) + " " + Quote(ppm);
  if (!RunTool(command)) throw std::runtime_error("cjpeg failed");
  return ReadFileBytes(out);
}

// The picture that cjpeg reads from a PPM written by us.
Bitmap PhotoPixels(const TempFolder& dir, const std::string& fixture, fs::path* ppm) {
  // The decoded pixels go both to the PPM and to the caller, so the two encoders start from
  // identical input.
  const Bitmap bitmap = DecodeJpegFile(Fixture(fixture));
  *ppm = dir / "in.ppm";
  WritePpm(*ppm, bitmap);
  return bitmap;
}

// Quantisation table `index` (natural zigzag order as stored) of an 8-bit DQT.
std::vector<int> QuantTable(const JpegBytes& jpeg, int index) {
  for (const auto& payload : SegmentPayloads(jpeg, 0xDB)) {
    // A table takes 65 bytes, one for precision and id and then 64 values, and one segment may
    // hold several: a 130-byte payload is read at 0 and 65. The id is the low half of the first
    // byte.
    for (size_t pos = 0; pos + 65 <= payload.size(); pos += 65) {
      if ((payload[pos] & 0x0F) == index) return std::vector<int>(payload.begin() + long(pos + 1), payload.begin() + long(pos + 65));
    }
  }
  return {};
}

}  // namespace

// Every quality on the small photo, a few on the larger one, baseline and
// progressive.
TEST(EncodeJpeg, QualitiesMatchCjpeg) {
  std::vector<int> every(101);
  for (int q = 0; q <= 100; ++q) every[size_t(q)] = q;
  const struct {
    const char* fixture;
    std::vector<int> qualities;
  } cases[] = {{"photo_160x120.jpg", every}, {"photo_640x480.jpg", {0, 37, 75, 100}}};
  TempFolder dir;
  for (const auto& c : cases) {
    fs::path ppm;
    // The PPM is written once per fixture and serves all its qualities.
    const Bitmap photo = PhotoPixels(dir, c.fixture, &ppm);
    for (int q : c.qualities) {
      for (bool progressive : {false, true}) {
        SCOPED_TRACE(std::string(c.fixture) + " quality " + std::to_string(q) + (progressive ? " progressive" : " baseline"));
        // ASSERT ends the test at the first mismatch, which the trace names. A full run compares
        // 202 files for the small photo and 8 for the large one.
        ASSERT_EQ(EncodeJpeg(photo, uint8_t(q), progressive), Cjpeg(dir, ppm, q, progressive));
      }
    }
  }
}

TEST(EncodeJpeg, OddSizesMatchCjpeg) {
  TempFolder dir;
  // With 2x2 luma sampling an MCU covers 16x16 pixels. 16x16 fits exactly, 17 and 33 spill one
  // pixel into another MCU, and the rest leave partial blocks, so edge padding must match too.
  for (auto [w, h] : {std::pair{1, 1}, {7, 5}, {17, 3}, {3, 17}, {16, 16}, {33, 1}}) {
    const Bitmap pattern = TestPattern(w, h, uint32_t(w * 31 + h));
    const fs::path ppm = dir / "odd.ppm";
    WritePpm(ppm, pattern);
    for (bool progressive : {false, true}) {
      SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h) + (progressive ? " progressive" : ""));
      EXPECT_EQ(EncodeJpeg(pattern, 80, progressive), Cjpeg(dir, ppm, 80, progressive));
    }
  }
}

TEST(EncodeJpeg, QualityScalesAnnexKTables) {
  const Bitmap pattern = TestPattern(16, 16);
  // Annex K luminance and chrominance tables, as stored (zigzag order).
  const std::vector<int> lumaQ50 = QuantTable(EncodeJpeg(pattern, 50, false), 0);
  ASSERT_EQ(lumaQ50.size(), 64u);
  // Quality 50 scales by 100%, so the table entries appear unchanged.
  EXPECT_EQ(std::vector<int>(lumaQ50.begin(), lumaQ50.begin() + 6), (std::vector<int>{16, 11, 12, 14, 12, 10}));
  EXPECT_EQ(QuantTable(EncodeJpeg(pattern, 50, false), 1)[0], 17);

  for (int table : {0, 1}) {
    // Quality 100 scales every entry to 0, which is raised to the minimum of 1.
    for (int entry : QuantTable(EncodeJpeg(pattern, 100, false), table)) EXPECT_EQ(entry, 1);
    // Quality 0 counts as 1, a scale of 5000%: a 16 becomes 800 and is capped at 255.
    for (int entry : QuantTable(EncodeJpeg(pattern, 0, false), table)) EXPECT_EQ(entry, 255);
  }
  EXPECT_EQ(EncodeJpeg(pattern, 0, false), EncodeJpeg(pattern, 1, false));
}

TEST(EncodeJpeg, FileLayoutIsPlainJfif420) {
  // Width and height differ, so swapping them in the frame header would show.
  const JpegBytes jpeg = EncodeJpeg(TestPattern(40, 24), 75, false);
  ASSERT_GE(jpeg.size(), 4u);
  EXPECT_EQ(jpeg[0], 0xFF);
  EXPECT_EQ(jpeg[1], 0xD8);
  EXPECT_EQ(jpeg[2], 0xFF);
  EXPECT_EQ(jpeg[3], 0xE0);  // JFIF APP0 first
  const auto app0 = SegmentPayloads(jpeg, 0xE0);
  ASSERT_EQ(app0.size(), 1u);
  // After the signature come version 1.1, density unit 0, density 1 by 1 and a 0 by 0 thumbnail.
  EXPECT_EQ(app0[0], (std::vector<uint8_t>{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
  for (uint8_t code = 0xE1; code <= 0xEF; ++code) EXPECT_EQ(FindSegment(jpeg, code), std::string::npos);
  EXPECT_EQ(FindSegment(jpeg, 0xFE), std::string::npos);  // no comment
  EXPECT_EQ(FindSegment(jpeg, 0xDD), std::string::npos);  // no restart interval
  const auto sof = SegmentPayloads(jpeg, 0xC0);
  ASSERT_EQ(sof.size(), 1u);
  // precision, height, width, 3 components: id 1 at 2x2, ids 2 and 3 at 1x1
  EXPECT_EQ(sof[0], (std::vector<uint8_t>{8, 0, 24, 0, 40, 3, 1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1}));
}

// One zero dimension is enough to make a bitmap empty.
TEST(EncodeJpeg, EmptyBitmapGivesNoBytes) {
  EXPECT_TRUE(EncodeJpeg(Bitmap(), 75, false).empty());
  EXPECT_TRUE(EncodeJpeg(Bitmap(0, 10), 75, true).empty());
  EXPECT_TRUE(EncodeJpeg(Bitmap(10, 0), 75, false).empty());
}

TEST(EncodeJpeg, RedStaysRed) {
  Bitmap red(32, 32);
  for (size_t i = 0; i < red.pixels.size(); i += 3) red.pixels[i] = 255;
  const Bitmap back = DecodeJpegBytes(EncodeJpeg(red, 75, false));
  ASSERT_EQ(back.width, 32);
  // Pixel (16, 16) starts at byte 1584, well inside the picture.
  const uint8_t* p = &back.pixels[(16 * 32 + 16) * 3];
  // The bounds leave room for loss in colour conversion and quantisation, yet would catch swapped
  // channels.
  EXPECT_GT(p[0], 200);
  EXPECT_LT(p[1], 40);
  EXPECT_LT(p[2], 40);
}

TEST(QualityFromRatio, IsHundredMinusRatio) {
  for (auto [ratio, quality] : {std::pair{0, 100}, {1, 99}, {50, 50}, {99, 1}, {100, 0}})
    EXPECT_EQ(QualityFromRatio(ratio), quality) << "ratio " << ratio;
}

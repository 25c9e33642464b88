// Decoder output against djpeg, pixel for pixel, on real photos and on files
// crafted with cjpeg.
#include "CodecTestSupport.h"
#include "ImagingTestSupport.h"
#include "imaging/DecodeBounds.h"

#include <set>
#include <thread>

#include <cstdio>
#include <jpeglib.h>

using namespace codectest;

namespace {

// The three size checks come first because the loop indexes both pixel arrays by the length of
// `actual`. They are fatal only inside this helper: after a mismatch the calling test carries on
// with its next statement.
void ExpectSamePixels(const Bitmap& actual, const Bitmap& expected) {
  ASSERT_EQ(actual.width, expected.width);
  ASSERT_EQ(actual.height, expected.height);
  ASSERT_EQ(actual.pixels.size(), expected.pixels.size());
  size_t differing = 0;
  size_t first = 0;
  for (size_t i = 0; i < actual.pixels.size(); ++i) {
    // The counter rises only for a differing byte, and its old value is 0 just once, so `first`
    // keeps the earliest difference. An index of 7 is reported as pixel 2, channel 1.
    if (actual.pixels[i] != expected.pixels[i] && differing++ == 0) first = i;
  }
  EXPECT_EQ(differing, 0u) << "first difference at pixel " << first / 3 << " channel " << first % 3;
}

}  // namespace

TEST(DecodeJpegFile, FixturesMatchDjpeg) {
  struct Case {
    const char* file;
    bool progressive;
  };
  for (const Case& c : {Case{"photo_160x120.jpg", false}, Case{"photo_640x480.jpg", false},
                        Case{"progressive_320x240.jpg", true}, Case{"truncated.jpg", false},
                        Case{"oriented6.jpg", false}, Case{"icc_rgb.jpg", false}}) {
    SCOPED_TRACE(c.file);
    TempFolder dir;
    // Starts as the opposite of the expected value, so a decoder that never writes the flag fails
    // the check below.
    bool progressive = !c.progressive;
    const Bitmap bitmap = DecodeJpegFile(Fixture(c.file), &progressive);
    EXPECT_EQ(progressive, c.progressive);
    // For the truncated fixture djpeg may exit with 2 after its warning; Djpeg accepts that code
    // and still reads the picture it wrote.
    ExpectSamePixels(bitmap, Djpeg(dir, Fixture(c.file)));
    // The same bytes through memory give the same picture.
    ExpectSamePixels(DecodeJpegBytes(ReadFileBytes(Fixture(c.file))), bitmap);
  }
}

TEST(DecodeJpegFile, CraftedFilesMatchDjpeg) {
  struct Case {
    int w, h;
    const char* cjpegSwitches;
    bool progressive;
  };
  // Sizes that are no multiple of the block size leave partly filled blocks at the right and
  // bottom edges. With cjpeg's default 2x2 sampling an MCU is 16 pixels wide, so a width of 17
  // needs a second MCU that holds a single real column.
  const Case cases[] = {
      {1, 1, "", false},
      {7, 5, "", false},
      {17, 3, "-progressive", true},
      {17, 3, "", false},
      {61, 43, "-sample 1x1", false},                // 4:4:4
      {61, 43, "-sample 2x1", false},                // 4:2:2
      {61, 43, "-sample 1x2 -progressive", true},    // 4:4:0
      {64, 48, "-restart 1", false},                 // a restart marker every MCU row
      {64, 48, "-restart 3B -progressive", true},    // and every three MCUs
      {40, 30, "-arithmetic", false},
      {40, 30, "-arithmetic -progressive -restart 1", true},
      {40, 30, "-quality 100 -sample 1x1 -dct int", false},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + " " + c.cjpegSwitches);
    const fs::path ppm = dir / "in.ppm";
    const fs::path jpeg = dir / "crafted.jpg";
    // The seed depends on the size alone, so both 17x3 cases (seed 20) encode the same picture and
    // differ only in the switches.
    WritePpm(ppm, TestPattern(c.w, c.h, uint32_t(c.w + c.h)));
    // The folder and file names are shared by all cases. Stopping here when cjpeg fails keeps the
    // previous case's crafted.jpg from being compared in its place.
    ASSERT_TRUE(RunTool(zur_test::Tool("cjpeg") + " " + c.cjpegSwitches + " -outfile " + Quote(jpeg) + " " + Quote(ppm)));
    bool progressive = !c.progressive;
    const Bitmap bitmap = DecodeJpegFile(jpeg, &progressive);
    EXPECT_EQ(progressive, c.progressive);
    ExpectSamePixels(bitmap, Djpeg(dir, jpeg));
  }
}

TEST(DecodeJpegFile, GrayscaleGoesThroughThe236LevelQuantiser) {
  TempFolder dir;
  const fs::path crafted = dir / "gray_7x5.jpg";
  WritePpm(dir / "in.ppm", TestPattern(7, 5));
  ASSERT_TRUE(RunTool(zur_test::Tool("cjpeg") + " -grayscale -outfile " + Quote(crafted) + " " + Quote(dir / "in.ppm")));
  for (const fs::path& file : {Fixture("gray_320x240.jpg"), crafted}) {
    SCOPED_TRACE(file.string());
    const Bitmap bitmap = DecodeJpegFile(file);
    // The reference is reduced to 236 colours with Floyd-Steinberg dithering, so the match covers
    // the order in which errors are spread as well as the chosen levels.
    ExpectSamePixels(bitmap, Djpeg(dir, file, "-colors 236 -dither fs"));
    std::set<uint8_t> levels;
    for (size_t i = 0; i < bitmap.pixels.size(); i += 3) {
      ASSERT_EQ(bitmap.pixels[i], bitmap.pixels[i + 1]);
      ASSERT_EQ(bitmap.pixels[i], bitmap.pixels[i + 2]);
      // One channel is enough for counting levels, since the two checks above have shown the other
      // two equal to it.
      levels.insert(bitmap.pixels[i]);
    }
    EXPECT_LE(levels.size(), 236u);
  }
  // Re-encoding a gray picture gives a three-component file.
  const JpegBytes again = EncodeJpeg(DecodeJpegFile(crafted), 75, false);
  const auto sof = SegmentPayloads(again, 0xC0);
  ASSERT_EQ(sof.size(), 1u);
  // The payload starts after the length field: one byte of precision, two of height, two of width,
  // then the component count at index 5.
  EXPECT_EQ(sof[0][5], 3);
}

TEST(DecodeJpegFile, TruncatedDataLeavesTheRestMidGray) {
  const Bitmap bitmap = DecodeJpegFile(Fixture("truncated.jpg"));
  ASSERT_EQ(bitmap.width, 640);
  ASSERT_EQ(bitmap.height, 480);
  // Byte offset of the bottom row, 479 * 640 * 3 = 919,680 here. Rows are filled from the top, so
  // the bottom one is the surest to lie beyond the cut.
  const size_t lastRow = size_t(bitmap.height - 1) * size_t(bitmap.width) * 3;
  for (size_t i = lastRow; i < bitmap.pixels.size(); ++i) ASSERT_EQ(bitmap.pixels[i], 128) << i;
}

// A photo of usual size cut short decodes as libjpeg's own tool decodes it
// (the rest mid-gray): a 5000 x 4000 photo cut to 3,000 bytes costs far
// less than the work bound of its size allows. Only a header whose work
// exceeds that bound is refused, before any allocation.
TEST(DecodeJpegFile, PhotoCutEarlyInItsScanDecodesAsDjpegDoes) {
  TempFolder dir;
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    const JpegBytes whole = EncodeJpeg(TestPattern(5000, 4000), 75, progressive);
    const fs::path cut = dir / "cut.jpg";
    // The cut must fall after the headers, or there would be no frame size to decode to, and the
    // encoded file must be longer than 3,000 bytes for the iterator range to be valid.
    WriteFileBytes(cut, JpegBytes(whole.begin(), whole.begin() + 3000));
    const Bitmap bitmap = DecodeJpegFile(cut);
    ASSERT_EQ(bitmap.width, 5000);
    ASSERT_EQ(bitmap.height, 4000);
    EXPECT_TRUE(bitmap.pixels == Djpeg(dir, cut).pixels);
    const size_t lastRow = size_t(bitmap.height - 1) * size_t(bitmap.width) * 3;
    EXPECT_EQ(bitmap.pixels[lastRow], 128);
  }
  const JpegBytes small = EncodeJpeg(TestPattern(16, 16), 75, false);
  // Only the size fields change; the scan still holds the data of 16 x 16 pixels while the header
  // claims 144,000,000. If the decoder accepted it, ErrorOf would return "<no error>" and the
  // comparison would fail.
  const JpegBytes big = PatchFrameSize(small, 12000, 12000);
  EXPECT_EQ(ErrorOf([&] { DecodeJpegBytes(big); }), "JPEG data too short for 12000 x 12000 pixels");
}

// Four-component files: libjpeg's CMYK output turned into RGB.
namespace {

// One flat colour in CMYK (or YCCK), written with libjpeg itself so that the
// stored values are known; adobe controls the APP14 marker and so whether
// the values are read as inverted.
JpegBytes FlatCmykJpeg(const uint8_t cmyk[4], J_COLOR_SPACE space, bool adobe) {
  Bitmap dummy(16, 16);
  std::vector<uint8_t> row(16 * 4);
  for (size_t x = 0; x < 16; ++x) std::copy(cmyk, cmyk + 4, row.begin() + long(x * 4));
  zur_test::MemoryCompressor out;
  jpeg_compress_struct& cinfo = out.cinfo;
  cinfo.image_width = 16;
  cinfo.image_height = 16;
  cinfo.input_components = 4;
  // The input colour space has to be set before jpeg_set_defaults, which derives the other
  // parameters from it. The input stays CMYK even for a YCCK file, as libjpeg converts it while
  // compressing.
  cinfo.in_color_space = JCS_CMYK;
  jpeg_set_defaults(&cinfo);
  jpeg_set_colorspace(&cinfo, space);
  // Quality 100 brings the quantisation steps down to 1, so the flat colour survives almost
  // unchanged.
  jpeg_set_quality(&cinfo, 100, TRUE);
  // Must follow jpeg_set_colorspace, which turns the Adobe marker on for CMYK and YCCK and would
  // undo a FALSE set earlier.
  cinfo.write_Adobe_marker = adobe ? TRUE : FALSE;
  jpeg_start_compress(&cinfo, TRUE);
  for (int y = 0; y < 16; ++y) {
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  return out.Bytes();
}

}  // namespace

TEST(DecodeJpegBytes, FourComponentFilesBecomeRgb) {
  struct Case {
    uint8_t stored[4];
    J_COLOR_SPACE space;
    bool adobe;
    uint8_t rgb[3];
  };
  // Inverted (Adobe): R = C*K/255. Plain: R = (255-C)*(255-K)/255.
  const Case cases[] = {
      {{255, 0, 255, 255}, JCS_CMYK, true, {255, 0, 255}},
      {{200, 100, 50, 128}, JCS_CMYK, true, {100, 50, 25}},
      {{200, 100, 50, 128}, JCS_YCCK, true, {100, 50, 25}},
      {{55, 155, 205, 127}, JCS_CMYK, false, {100, 50, 25}},
      {{0, 0, 0, 0}, JCS_CMYK, false, {255, 255, 255}},
  };
  // Worked through for the inverted case: 200 * 128 / 255 gives 100, 100 * 128 / 255 gives 50 and
  // 50 * 128 / 255 gives 25. The plain case stores the complements (55 = 255 - 200, 127 = 255 -
  // 128) and so reaches the same RGB.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.stored[0]) + "," + std::to_string(c.stored[1]) + "," +
                 std::to_string(c.stored[2]) + "," + std::to_string(c.stored[3]) +
                 (c.space == JCS_YCCK ? " YCCK" : " CMYK") + (c.adobe ? " Adobe" : ""));
    const Bitmap bitmap = DecodeJpegBytes(FlatCmykJpeg(c.stored, c.space, c.adobe));
    ASSERT_EQ(bitmap.width, 16);
    const uint8_t* p = &bitmap.pixels[(8 * 16 + 8) * 3];
    // The pixel at (8, 8) stands for the whole flat picture; the tolerance of 3 absorbs rounding
    // in the colour conversion and the DCT.
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(p[ch], c.rgb[ch], 3) << "channel " << ch;
  }
}

TEST(DecodeJpegFile, ImageMagickCmykPhotoLooksLikeImageMagicksRgb) {
  const Bitmap bitmap = DecodeJpegFile(Fixture("cmyk_160x120.jpg"));
  const Bitmap reference = ReadPnm(ZUR_CMYK_REFERENCE);  // convert -colorspace sRGB, made at build time
  ASSERT_EQ(bitmap.width, reference.width);
  ASSERT_EQ(bitmap.height, reference.height);
  double sum = 0;
  int worst = 0;
  for (size_t i = 0; i < bitmap.pixels.size(); ++i) {
    const int d = std::abs(int(bitmap.pixels[i]) - int(reference.pixels[i]));
    sum += d;
    worst = std::max(worst, d);
  }
  // Two limits work together: the mean catches a slight shift of the whole picture, the maximum a
  // large error in a few samples that the mean would hide.
  EXPECT_LT(sum / double(bitmap.pixels.size()), 2.0);
  EXPECT_LE(worst, 12);
}

TEST(Codec, CallsOnSeveralThreadsAtOnceAgreeWithOneThread) {
  const JpegBytes photo = ReadFileBytes(Fixture("photo_640x480.jpg"));
  const JpegBytes progressive = ReadFileBytes(Fixture("progressive_320x240.jpg"));
  const Bitmap expectedPhoto = DecodeJpegBytes(photo);
  const JpegBytes expectedEncoding = EncodeJpeg(expectedPhoto, 60, true);
  const Bitmap expectedProgressive = DecodeJpegBytes(progressive);

  // One counter per thread, so no two threads write the same element, and the vector keeps its
  // size while they run.
  std::vector<int> failures(6, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < failures.size(); ++t) {
    // The index is captured by value because the loop changes it while threads run; the rest is
    // captured by reference and outlives them through the joins below.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 4; ++i) {
        if (DecodeJpegBytes(photo).pixels != expectedPhoto.pixels) ++failures[t];
        if (EncodeJpeg(expectedPhoto, 60, true) != expectedEncoding) ++failures[t];
        if (DecodeJpegBytes(progressive).pixels != expectedProgressive.pixels) ++failures[t];
        // Mixes the error path in with the successful calls. Returning without an exception counts
        // as a failure, and an exception of another type would leave the thread function and end
        // the whole process.
        try {
          DecodeJpegBytes(JpegBytes{'n', 'o'});
          ++failures[t];
        } catch (const ImagingError&) {
        }
      }
    });
  }
  // Joining comes before the counters are read, which would otherwise be a data race; destroying a
  // thread still joinable would also terminate the program.
  for (auto& thread : threads) thread.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

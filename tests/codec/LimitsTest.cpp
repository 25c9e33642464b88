// Hostile headers: each must fail early, inside a child process whose
// address space is capped, so that a regression shows as a failure and not
// as a machine that swaps.
#include "CodecTestSupport.h"
#include "ImagingTestSupport.h"
#include "imaging/DecodeBounds.h"
#include "SanitizerTestSupport.h"

#include <cstdio>
#include <fstream>
#include <jpeglib.h>
#include <jerror.h>

using namespace codectest;

namespace {

constexpr uint64_t kChildBudget = 512ull << 20;

// Decodes in a child limited to kChildBudget more memory; expects the decode
// to fail with a message starting with `prefix`. The time limit is a hang
// guard, not a speed check.
void ExpectDecodeFailsInBudget(const JpegBytes& bytes, const std::string& prefix) {
  const std::optional<std::string> message =
      zur_test::FinishesWithin(20, [&] { return ErrorOf([&] { DecodeJpegBytes(bytes); }); }, kChildBudget);
  ASSERT_TRUE(message) << "the child did not finish";
  EXPECT_EQ(message->rfind(prefix, 0), 0u) << *message;
}

// Top-level marker offsets (FF xx outside entropy-coded data) from SOI on.
std::vector<size_t> Markers(const JpegBytes& jpeg) {
  std::vector<size_t> markers{0};
  size_t pos = 2;
  while (pos + 1 < jpeg.size()) {
    if (jpeg[pos] != 0xFF) throw std::runtime_error("lost sync");
    const uint8_t code = jpeg[pos + 1];
    markers.push_back(pos);
    if (code == 0xD9) break;
    pos += 2 + (size_t(jpeg[pos + 2]) << 8 | jpeg[pos + 3]);
    if (code == 0xDA) {
      // Entropy data ends at a marker that is neither stuffing nor RSTn.
      while (pos + 1 < jpeg.size() &&
             !(jpeg[pos] == 0xFF && jpeg[pos + 1] != 0 && (jpeg[pos + 1] < 0xD0 || jpeg[pos + 1] > 0xD7)))
        ++pos;
    }
  }
  return markers;
}

// The progressive fixture with its last scan (DHT and SOS with data) repeated
// so that the file holds `scans` scans; libjpeg only warns about repeats.
JpegBytes WithScans(int scans) {
  const JpegBytes jpeg = ReadFileBytes(Fixture("progressive_320x240.jpg"));
  const std::vector<size_t> markers = Markers(jpeg);
  int have = 0;
  size_t lastScanStart = 0;
  for (size_t i = 0; i < markers.size(); ++i) {
    if (jpeg[markers[i] + 1] == 0xDA) {
      ++have;
      lastScanStart = markers[i];
      if (i > 0 && jpeg[markers[i - 1] + 1] == 0xC4) lastScanStart = markers[i - 1];
    }
  }
  const size_t eoi = markers.back();
  if (jpeg[eoi + 1] != 0xD9 || have > scans) throw std::runtime_error("unexpected fixture");
  JpegBytes out(jpeg.begin(), jpeg.begin() + long(eoi));
  for (int i = have; i < scans; ++i) out.insert(out.end(), jpeg.begin() + long(lastScanStart), jpeg.begin() + long(eoi));
  out.insert(out.end(), {0xFF, 0xD9});
  return out;
}

// A picture that compresses badly, so that a small file has many bytes.
JpegBytes NoiseJpeg(int w, int h, const std::string& cjpegSwitches) {
  TempFolder dir;
  Bitmap noise(w, h);
  uint32_t state = 7;
  for (auto& v : noise.pixels) v = uint8_t((state = state * 1103515245u + 12345u) >> 23);
  WritePpm(dir / "noise.ppm", noise);
  if (!RunTool(zur_test::Tool("cjpeg") + " -quality 98 " + cjpegSwitches + " -outfile " + Quote(dir / "noise.jpg") + " " +
           Quote(dir / "noise.ppm")))
    throw std::runtime_error("cjpeg failed");
  return ReadFileBytes(dir / "noise.jpg");
}

}  // namespace

TEST(DecodeLimits, HugeFrameIsRefusedBeforeAllocating) {
  const JpegBytes big = PatchFrameSize(ReadFileBytes(Fixture("photo_160x120.jpg")), 65500, 65500);
  EXPECT_EQ(ErrorOf([&] { DecodeJpegBytes(big); }), "Image too large: 65500 x 65500 pixels");
  ExpectDecodeFailsInBudget(big, "Image too large");
}

TEST(DecodeLimits, TinyFileAskingForGigabytesIsRefused) {
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    const JpegBytes small = EncodeJpeg(TestPattern(16, 16), 50, progressive);
    ASSERT_LT(small.size(), 1500u);
    const JpegBytes patched = PatchFrameSize(small, 20000, 20000);
    EXPECT_EQ(ErrorOf([&] { DecodeJpegBytes(patched); }), "JPEG data too short for 20000 x 20000 pixels");
    ExpectDecodeFailsInBudget(patched, "JPEG data too short");
  }
}

TEST(DecodeLimits, ScanCountIsCappedAtTheLimit) {
  // Up to the limit the file decodes as djpeg decodes it.
  TempFolder dir;
  WriteFileBytes(dir / "100.jpg", WithScans(kMaxProgressiveScans));
  EXPECT_EQ(DecodeJpegFile(dir / "100.jpg").pixels, Djpeg(dir, dir / "100.jpg").pixels);
  EXPECT_EQ(ErrorOf([] { DecodeJpegBytes(WithScans(kMaxProgressiveScans + 1)); }), "JPEG data has too many scans");
  ExpectDecodeFailsInBudget(WithScans(1000), "JPEG data has too many scans");
}

TEST(DecodeLimits, CoefficientBuffersAreCapped) {
  // 18000 x 18000 is within the pixel limit, but a progressive 4:4:4 file
  // that size keeps about 1.9 GB of coefficients.
  // Data enough for the frame (1 bit per block, 1.9 MB), so that the decode
  // gets as far as the allocation.
  const JpegBytes jpeg = PatchFrameSize(NoiseJpeg(1000, 1000, "-sample 1x1 -progressive"), 18000, 18000);
  ASSERT_GT(jpeg.size(), 15'200'000u / 8);
  ExpectDecodeFailsInBudget(jpeg, "JPEG error #" + std::to_string(JERR_NO_BACKING_STORE));
}

TEST(DecodeLimits, BitmapThatDoesNotFitIsAnErrorNotACrash) {
  // Sanitizer allocators abort on an impossible allocation instead of throwing.
  if (ZUR_SANITIZED) GTEST_SKIP() << "allocation failure cannot be observed under a sanitizer";
  if (!zur_test::MemoryBudgetHolds()) GTEST_SKIP() << "this system does not enforce the child's memory budget";
  // Baseline needs little of libjpeg but a 970 MB bitmap, beyond the child's budget.
  // 4:2:0 at 2 bits per block needs 1.9 MB of data.
  const JpegBytes jpeg = PatchFrameSize(NoiseJpeg(1300, 1300, ""), 18000, 18000);
  ASSERT_GT(jpeg.size(), 7'600'000u * 2 / 8);
  ExpectDecodeFailsInBudget(jpeg, "Out of memory while expanding memory stream");
}

// One colour just above the size from which the data rule applies: the most
// compressible picture there is, whose complete Huffman files take about
// the fewest bits per block the rule allows, so each must decode. An
// arithmetic-coded one takes a few bytes in all and is refused: that floor
// is what photos take, not what a file can.
TEST(DecodeLimits, FlatPicturesAtTheDataFloor) {
  const Bitmap flat = zur_test::SolidBitmap(4112, 4112, 96, 128, 160);
  ASSERT_GT(uint64_t(flat.width) * uint64_t(flat.height), kMaxShortDataPixels);
  const struct {
    unsigned options;
    const char* what;
    bool decodes;
  } cases[] = {
      {zur_test::kOptimize, "sequential, optimised tables", true},
      {zur_test::kProgressive, "progressive", true},
      {zur_test::kArithmetic, "arithmetic", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const JpegBytes jpeg = zur_test::EncodeWithLibjpeg(flat, 1, c.options);
    if (c.decodes) {
      EXPECT_EQ(DecodeJpegBytes(jpeg).width, flat.width);
    } else {
      EXPECT_EQ(ErrorOf([&] { DecodeJpegBytes(jpeg); }), "JPEG data too short for 4112 x 4112 pixels");
    }
  }
}

namespace {

// The scans libjpeg itself reads from the bytes, decoding them whole.
int LibjpegScans(const JpegBytes& jpeg) {
  jpeg_decompress_struct cinfo{};
  jpeg_error_mgr err{};
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
  jpeg_read_header(&cinfo, TRUE);
  jpeg_start_decompress(&cinfo);
  std::vector<uint8_t> row(size_t(cinfo.output_width) * size_t(cinfo.output_components));
  JSAMPROW rows[1] = {row.data()};
  while (cinfo.output_scanline < cinfo.output_height) jpeg_read_scanlines(&cinfo, rows, 1);
  jpeg_finish_decompress(&cinfo);
  const int scans = cinfo.input_scan_number;
  jpeg_destroy_decompress(&cinfo);
  return scans;
}

}  // namespace

// The census finds the scans libjpeg reads, whatever the entropy-coded data
// holds (stuffed FF bytes, restart markers), and none after EOI.
TEST(JpegCensus, CountsTheScansLibjpegReads) {
  const Bitmap picture = TestPattern(96, 64);
  const struct {
    unsigned options;
    const char* what;
  } cases[] = {
      {0, "baseline"},
      {zur_test::kRestart, "restart markers"},
      {zur_test::kProgressive, "progressive"},
      {zur_test::kProgressive | zur_test::kRestart, "progressive with restart markers"},
      {zur_test::kArithmetic | zur_test::kProgressive, "arithmetic progressive"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JpegBytes jpeg = zur_test::EncodeWithLibjpeg(picture, 95, c.options);
    const int scans = LibjpegScans(jpeg);
    EXPECT_EQ(TakeJpegCensus(jpeg.data(), jpeg.size()).scans, scans);
    // A scan header after the end of the image is never read.
    jpeg.insert(jpeg.end(), {0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    EXPECT_EQ(TakeJpegCensus(jpeg.data(), jpeg.size()).scans, scans);
  }
  const JpegBytes repeated = WithScans(kMaxProgressiveScans);
  EXPECT_EQ(TakeJpegCensus(repeated.data(), repeated.size()).scans, LibjpegScans(repeated));
}

// Bytes streamed from our own encoder have no census: only the pixel limit
// holds them, so a preview above the data rule's size still decodes.
TEST(DecodeLimits, WithoutACensusOnlyThePixelLimitApplies) {
  const JpegBytes jpeg = zur_test::EncodeWithLibjpeg(zur_test::SolidBitmap(4112, 4112, 1, 2, 3), 1, zur_test::kArithmetic);
  for (bool census : {true, false}) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    DecodeBounds bounds;
    ArmDecompressor(cinfo, bounds, census ? jpeg.data() : nullptr, census ? jpeg.size() : 0, false);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    EXPECT_EQ(ErrorOf([&] { CheckDecodeHeader(cinfo, bounds); }),
              census ? "JPEG data too short for 4112 x 4112 pixels" : "<no error>");
    jpeg_destroy_decompress(&cinfo);
  }
}

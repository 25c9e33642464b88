// Hostile headers: each must fail early, inside a child process whose
// address space is capped, so that a regression shows as a failure and not
// as a machine that swaps.
#include "CodecTestSupport.h"
#include "ImagingTestSupport.h"
#include "imaging/CodecSteps.h"
#include "imaging/DecodeBounds.h"
#include "SanitizerTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <limits>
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

// libjpeg's own memory is capped at the bound of the file's bytes, not at a
// fixed size: a real 200 MP 4:4:4 progressive photo of 60 MB keeps 1.2 GB
// of coefficients. Our own bytes (no census) get the bound of an empty file.
TEST(DecodeLimits, LibjpegMemoryIsCappedAtTheFilesBound) {
  const JpegBytes jpeg = NoiseJpeg(300, 200, "-progressive");
  const JpegBytes padded = [&] {
    JpegBytes out(jpeg.begin(), jpeg.end() - 2);
    for (int i = 0; i < 100; ++i) {
      out.insert(out.end(), {0xFF, 0xFE, 0xFF, 0xFF});
      out.insert(out.end(), 0xFFFD, uint8_t(0));
    }
    out.insert(out.end(), {0xFF, 0xD9});
    out.insert(out.end(), 4096, uint8_t(7));  // after the picture: not counted
    return out;
  }();
  const struct {
    const JpegBytes* bytes;
    bool census;
    uint64_t pictureBytes;
  } cases[] = {{&jpeg, true, jpeg.size()}, {&padded, true, padded.size() - 4096}, {&jpeg, false, 0}};
  for (const auto& c : cases) {
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    DecodeBounds bounds;
    ArmDecompressor(cinfo, bounds, c.census ? c.bytes->data() : nullptr, c.census ? c.bytes->size() : 0, false);
    const uint64_t expected = std::min<uint64_t>(kBoundMemory + kBoundMemoryPerMB * c.pictureBytes,
                                                 uint64_t(std::numeric_limits<long>::max()));
    EXPECT_EQ(uint64_t(cinfo.mem->max_memory_to_use), expected);
    jpeg_destroy_decompress(&cinfo);
  }
}

// The bound's arithmetic against real photos and hostile headers: a real
// photo of any size passes, a header that claims more work than its bytes
// allow does not.
TEST(DecodeLimits, WorkBoundAdmitsRealPhotos) {
  const auto blocks = [](uint64_t w, uint64_t h, bool chroma444) {
    const uint64_t mw = (w + 15) / 16, mh = (h + 15) / 16;
    return chroma444 ? 3 * ((w + 7) / 8) * ((h + 7) / 8) : 6 * mw * mh;
  };
  const struct {
    const char* what;
    uint64_t width, height;
    bool chroma444, progressive;
    double scansPerBlock;     // blocks walked over all scans, per block
    double refinedPerBlock;   // full-band refinement scans, per block
    uint64_t bytes;
    bool admitted;
  } cases[] = {
      // libjpeg's simple progression walks 5.3 blocks per block of a 4:2:0
      // frame, 1.7 of them in refinement scans (4 and 1.3 at 4:4:4).
      {"24 MP photo of 3 MB", 6000, 4000, false, false, 1, 0, 3'000'000, true},
      {"24 MP photo cut to 3,000 bytes", 6000, 4000, false, false, 1, 0, 3000, true},
      {"5000 x 4000 progressive cut to 3,000 bytes", 5000, 4000, false, true, 2, 0, 3000, true},
      {"108 MP progressive photo of 4 MB", 13632, 7920, false, true, 5.3, 1.7, 4'200'000, true},
      {"200 MP 4:4:4 progressive photo of 60 MB", 16320, 12240, true, true, 4, 1.3, 60'000'000, true},
      {"500 MP baseline photo of 100 MB", 25000, 20000, false, false, 1, 0, 100'000'000, true},
      {"100 MP header over 1 KB", 10000, 10000, false, false, 1, 0, 1000, false},
      {"100 MP 4:4:4 progressive header over 3 MB", 10000, 10000, true, true, 1, 0, 3'000'000, false},
      {"16 MP under 100 refinement scans over 60 KB", 4000, 4000, false, true, 60, 55, 60'000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FrameWork work;
    work.pixels = c.width * c.height;
    work.blocks = blocks(c.width, c.height, c.chroma444);
    work.multiScan = c.progressive;
    work.blockScans = uint64_t(double(work.blocks) * c.scansPerBlock);
    work.refinedBlocks = uint64_t(double(work.blocks) * c.refinedPerBlock);
    work.fileBytes = c.bytes;
    EXPECT_EQ(WithinBound(work), c.admitted);
  }
}

TEST(DecodeLimits, BitmapThatDoesNotFitIsAnErrorNotACrash) {
  // Sanitizer allocators abort on an impossible allocation instead of throwing.
  if (ZUR_SANITIZED) GTEST_SKIP() << "allocation failure cannot be observed under a sanitizer";
  if (!zur_test::MemoryBudgetHolds()) GTEST_SKIP() << "this system does not enforce the child's memory budget";
  // 6 MB of data admit a 590 MB bitmap, beyond the child's budget.
  const JpegBytes jpeg = PatchFrameSize(NoiseJpeg(2400, 2400, ""), 14000, 14000);
  ASSERT_GT(jpeg.size(), 6'000'000u);
  ExpectDecodeFailsInBudget(jpeg, "Out of memory while expanding memory stream");
}

// One colour at 16 MP: the most compressible picture there is, a few bytes
// per thousand pixels in every coding mode, decodes: its work is far
// inside the bound.
TEST(DecodeLimits, FlatPicturesDecodeInEveryMode) {
  const Bitmap flat = zur_test::SolidBitmap(4112, 4112, 96, 128, 160);
  const struct {
    unsigned options;
    const char* what;
  } cases[] = {
      {zur_test::kOptimize, "sequential, optimised tables"},
      {zur_test::kProgressive, "progressive"},
      {zur_test::kArithmetic, "arithmetic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const JpegBytes jpeg = zur_test::EncodeWithLibjpeg(flat, 1, c.options);
    EXPECT_EQ(DecodeJpegBytes(jpeg).width, flat.width);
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

// The frame an encoder lays out is the one the decoder of its bytes reads,
// so that CompressFile's estimate of what it writes is the estimate the file
// meets when it is opened: our encoder's settings, and libjpeg's other
// layouts (one scan per component, arithmetic coding over 4:4:4, gray).
TEST(FrameLayout, TheEncoderLaysOutWhatTheDecoderReads) {
  enum Variant { kOurs, kScanPerComponent, kArithmetic444, kGray };
  const struct {
    const char* what;
    int32_t width, height;
    bool progressive;
    Variant variant;
  } cases[] = {
      {"ours, baseline", 17, 9, false, kOurs},
      {"ours, progressive", 333, 201, true, kOurs},
      {"ours, one pixel", 1, 1, true, kOurs},
      {"one scan per component", 40, 24, false, kScanPerComponent},
      {"arithmetic, 4:4:4, progressive", 41, 23, true, kArithmetic444},
      {"gray, progressive", 31, 7, true, kGray},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Bitmap picture = TestPattern(c.width, c.height);
    zur_test::MemoryCompressor out;
    jpeg_compress_struct& cinfo = out.cinfo;
    SetUpEncoder(&cinfo, c.width, c.height, 80, c.progressive);
    jpeg_scan_info scans[3] = {};
    if (c.variant == kScanPerComponent) {
      zur_test::OneScanPerComponent(cinfo, scans);
    } else if (c.variant == kArithmetic444) {
      cinfo.arith_code = TRUE;
      cinfo.comp_info[0].h_samp_factor = cinfo.comp_info[0].v_samp_factor = 1;
    } else if (c.variant == kGray) {
      jpeg_set_colorspace(&cinfo, JCS_GRAYSCALE);
      jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    const FrameLayout written = FrameLayoutOf(cinfo);
    for (int32_t y = 0; y < c.height; ++y) {
      JSAMPROW row = const_cast<uint8_t*>(picture.pixels.data()) + size_t(y) * size_t(c.width) * 3;
      jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    const JpegBytes bytes = out.Bytes();

    jpeg_decompress_struct dinfo{};
    jpeg_error_mgr dinfoErr{};
    dinfo.err = jpeg_std_error(&dinfoErr);
    jpeg_create_decompress(&dinfo);
    jpeg_mem_src(&dinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&dinfo, TRUE);
    const FrameLayout read = FrameLayoutOf(dinfo);
    jpeg_destroy_decompress(&dinfo);
    EXPECT_EQ(written.width, read.width);
    EXPECT_EQ(written.height, read.height);
    ASSERT_EQ(written.components, read.components);
    for (int i = 0; i < read.components; ++i) {
      EXPECT_EQ(written.componentId[i], read.componentId[i]) << i;
      EXPECT_EQ(written.componentBlocks[i], read.componentBlocks[i]) << i;
    }
    EXPECT_EQ(written.multiScan, read.multiScan);
    EXPECT_EQ(written.multiScan, c.progressive || c.variant == kScanPerComponent);
    EXPECT_EQ(written.arithmetic, read.arithmetic);
  }
}

// Bytes streamed from our own encoder have no census: only the pixel limit
// holds them, so a preview of a large picture still decodes.
TEST(DecodeLimits, WithoutACensusOnlyThePixelLimitApplies) {
  const JpegBytes jpeg = PatchFrameSize(EncodeJpeg(zur_test::SolidBitmap(16, 16, 1, 2, 3), 1, false), 20000, 20000);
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
              census ? "JPEG data too short for 20000 x 20000 pixels" : "<no error>");
    jpeg_destroy_decompress(&cinfo);
  }
}

// The walk over bytes that arrive in pieces finds what the walk over the
// whole bytes finds, and the end of the picture where libjpeg stops.
TEST(JpegCensus, WalkInPiecesFindsThePictureEnd) {
  const Bitmap picture = TestPattern(96, 64);
  for (unsigned options : {0u, unsigned(zur_test::kRestart | zur_test::kProgressive), unsigned(zur_test::kArithmetic)}) {
    SCOPED_TRACE(options);
    const JpegBytes jpeg = zur_test::EncodeWithLibjpeg(picture, 95, options);
    JpegBytes file = jpeg;
    file.insert(file.end(), jpeg.begin(), jpeg.end());  // a second picture after the first
    const JpegCensus whole = TakeJpegCensus(file.data(), file.size());
    EXPECT_EQ(whole.pictureBytes, jpeg.size());
    EXPECT_EQ(whole.scans, LibjpegScans(jpeg));
    for (size_t piece : {size_t(1), size_t(2), size_t(3), size_t(7), size_t(100), size_t(4096)}) {
      JpegWalk walk;
      size_t have = 0;
      while (!walk.Advance(file.data(), have, have == file.size())) have = std::min(file.size(), have + piece);
      EXPECT_EQ(walk.PictureEnd(), jpeg.size()) << piece;
      EXPECT_EQ(walk.Census().scans, whole.scans) << piece;
      EXPECT_EQ(walk.Census().headerSegments, whole.headerSegments) << piece;
      EXPECT_EQ(walk.Census().dataBytes, whole.dataBytes) << piece;
      EXPECT_LE(have, jpeg.size() + piece) << "read past the end";
    }
  }
  // Cut short, the picture is all of its bytes.
  const JpegBytes jpeg = zur_test::EncodeWithLibjpeg(picture, 95, 0);
  EXPECT_EQ(TakeJpegCensus(jpeg.data(), jpeg.size() - 100).pictureBytes, jpeg.size() - 100);
}

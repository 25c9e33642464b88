// A photo with restart markers decoded in strips against the whole-picture
// decode: the same pixels byte for byte for every sampling, for restart
// intervals of MCU rows and of MCUs, odd sizes and more strips than the
// picture can have, and a grayscale photo decoded whole beside its dither;
// and a file whose markers or data are damaged gives the whole decode's
// picture or error.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/CodecTestSupport.h"
#include "imaging/Imaging.h"
#include "imaging/Pipeline.h"
#include "imaging/PreviewPipeline.h"
#include "imaging/RestartDecode.h"
#include "PipelineTestSupport.h"

namespace {

using namespace pipeline_test;

bool SamePixels(const Bitmap& a, const Bitmap& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

Bitmap DecodeByPlan(const RestartPlan& plan) {
  Pipeline pipeline;
  RowStream rows(pipeline, RowStream::Keep::Whole);
  AddRestartDecodeStages(pipeline, plan, rows);
  pipeline.Run();
  pipeline.RethrowError();
  EXPECT_FALSE(plan.Warned());
  return rows.TakePicture();
}

// The load's photo, or its error, against DecodeJpegFile's.
void ExpectLoadAsTheWholeDecode(const fs::path& photo) {
  PreviewRequest load;
  load.photoPath = &photo;
  load.resize = true;
  load.quality = 80;
  load.percentage = 100;
  const PreviewResult r = RunPreviewPipeline(load);
  Bitmap whole;
  const std::string error = codectest::ErrorOf([&] { whole = DecodeJpegFile(photo); });
  if (error != "<no error>") {
    ASSERT_EQ(r.failed, PreviewStep::Photo);
    EXPECT_EQ(codectest::ErrorOf([&] { std::rethrow_exception(r.error); }), error);
    return;
  }
  ASSERT_EQ(r.failed, PreviewStep::None);
  EXPECT_TRUE(SamePixels(r.photo, whole));
  EXPECT_TRUE(SamePixels(r.compressed, DecodeJpegBytes(EncodeJpeg(whole, 80, false))));
}

TEST(RestartDecode, StripsEqualTheWholePictureDecode) {
  struct Case {
    const char* switches;
    int width, height;
    bool splits;  // into two strips or more, when asked for them
  };
  const Case cases[] = {
      {"-sample 2x2 -restart 1", 203, 517, true},   // 4:2:0, a restart every MCU row
      {"-sample 2x2 -restart 3", 1001, 257, true},  // every third MCU row
      {"-sample 2x1 -restart 1", 301, 250, true},   // 4:2:2
      {"-sample 1x1 -restart 2", 333, 131, true},   // 4:4:4
      {"-sample 1x2 -restart 1", 97, 301, true},    // 4:4:0
      {"-sample 2x2 -restart 1B", 203, 517, true},  // every MCU: every row starts one
      {"-sample 2x2 -restart 7B", 203, 517, true},  // 13 MCUs a row: every seventh row starts one
      {"-sample 2x2 -restart 5B", 160, 517, true},  // two intervals a row
      {"-sample 2x2 -restart 500B", 203, 517, false},  // a restart too seldom on a row's start
      {"-sample 2x2 -restart 1", 33, 17, false},    // too few MCU rows to cut
      {"-sample 2x2 -restart 1", 1, 1, false},
      {"-sample 2x2", 203, 517, false},             // no restarts
      {"-sample 2x2 -restart 1 -progressive", 203, 517, false},
      {"-sample 2x2 -restart 1 -arithmetic", 203, 517, false},
      {"-grayscale -restart 1", 203, 517, true},    // the dither after the strips
      {"-grayscale -restart 3B", 1001, 257, true},
      {"-grayscale -restart 1", 15, 7, false},
      // Grayscale without restarts, or not cut: decoded whole, the dither
      // on a stage of its own.
      {"-grayscale", 203, 517, false},
      {"-grayscale", 1001, 1, false},   // one row
      {"-grayscale", 37, 9, false},     // below one band of rows
      {"-grayscale", 1, 1, false},
      {"-grayscale -progressive", 333, 131, false},
      {"-grayscale -restart 500B", 203, 517, false},
  };
  TempFolder dir;
  for (const Case& c : cases) {
    const Bitmap source = codectest::TestPattern(c.width, c.height, uint32_t(c.width * 7 + c.height));
    const std::vector<uint8_t> bytes = codectest::Cjpeg(dir, source, c.switches);
    const fs::path file = dir / "restart.jpg";
    WriteFileBytes(file, bytes);
    const Bitmap whole = DecodeJpegFile(file);
    for (const int strips : {1, 2, 8, UsableCores(), 64}) {
      SCOPED_TRACE(std::string(c.switches) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                   ", strips " + std::to_string(strips));
      const RestartPlan plan = RestartPlan::Of(bytes.data(), bytes.size(), strips);
      EXPECT_EQ(plan.Splits(), c.splits && strips >= 2);
      EXPECT_EQ(plan.Runs(), plan.Splits() || std::string(c.switches).find("-grayscale") == 0);
      if (plan.Runs()) EXPECT_TRUE(SamePixels(DecodeByPlan(plan), whole));
    }
    if (c.splits) {
      // Segments the strips leave out of their header (a comment, EXIF)
      // and one they keep (Adobe's, whose transform says YCbCr).
      std::vector<uint8_t> marked = codectest::InsertAfterSoi(bytes, 0xFE, std::vector<uint8_t>(3000, 'c'));
      marked = codectest::InsertAfterSoi(marked, 0xE1, {'E', 'x', 'i', 'f', 0, 0, 1, 2, 3});
      marked = codectest::InsertAfterSoi(marked, 0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1});
      WriteFileBytes(file, marked);
      const RestartPlan plan = RestartPlan::Of(marked.data(), marked.size(), 8);
      EXPECT_TRUE(plan.Splits());
      if (plan.Splits()) EXPECT_TRUE(SamePixels(DecodeByPlan(plan), DecodeJpegFile(file)));
      WriteFileBytes(file, bytes);
    }
    for (const int cores : {1, 2, 8, 0}) {
      SCOPED_TRACE(std::string(c.switches) + " on cores " + std::to_string(cores));
      OverrideUsableCoresForTesting(cores);
      ExpectLoadAsTheWholeDecode(file);
    }
    OverrideUsableCoresForTesting(0);
  }
}

// Markers missing, misnumbered, extra or out of step with the header, data
// cut short or damaged inside an interval: either the file is not cut, or a
// strip's decoder warns and the load decodes the photo as a whole.
TEST(RestartDecode, DamagedMarkersGiveTheWholeDecodesPictureOrError) {
  TempFolder dir;
  const std::vector<uint8_t> good =
      codectest::Cjpeg(dir, codectest::TestPattern(203, 517, 3), "-sample 2x2 -restart 1");
  std::vector<size_t> markers;  // each restart marker's position
  for (size_t at = codectest::FindSegment(good, 0xDA); at + 1 < good.size(); ++at)
    if (good[at] == 0xFF && good[at + 1] >= 0xD0 && good[at + 1] <= 0xD7) markers.push_back(at);
  ASSERT_GT(markers.size(), 20u);
  const size_t m = markers[10];
  const size_t dri = codectest::FindSegment(good, 0xDD);
  ASSERT_NE(dri, std::string::npos);

  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool cut;  // the structure still holds: cut, and the decoder's warning sends it whole
  };
  std::vector<Case> cases;
  auto variant = [&](const char* name, bool cut, auto change) {
    std::vector<uint8_t> bytes = good;
    change(bytes);
    cases.push_back({name, std::move(bytes), cut});
  };
  variant("a marker missing", false, [&](std::vector<uint8_t>& b) { b.erase(b.begin() + long(m), b.begin() + long(m + 2)); });
  variant("two markers' numbers swapped", false, [&](std::vector<uint8_t>& b) { std::swap(b[m + 1], b[markers[11] + 1]); });
  variant("an extra marker", false, [&](std::vector<uint8_t>& b) { b.insert(b.begin() + long(m), {0xFF, uint8_t(b[m + 1])}); });
  variant("a marker of another kind", false, [&](std::vector<uint8_t>& b) { b[m + 1] = 0xC4; });
  variant("fill bytes before a marker", false, [&](std::vector<uint8_t>& b) { b.insert(b.begin() + long(m), {0xFF, 0xFF}); });
  variant("the interval twice the header's", false, [&](std::vector<uint8_t>& b) { b[dri + 5] = uint8_t(b[dri + 5] * 2); });
  variant("cut short in the data", false, [&](std::vector<uint8_t>& b) { b.resize(markers[30]); });
  variant("the end-of-image marker missing", false, [&](std::vector<uint8_t>& b) { b.resize(b.size() - 2); });
  variant("damaged data inside an interval", true, [&](std::vector<uint8_t>& b) {
    for (size_t at = m - 40; at < m - 8; ++at)
      if (b[at] != 0xFF && b[at - 1] != 0xFF) b[at] = uint8_t(b[at] ^ 0x5A) == 0xFF ? 0x00 : uint8_t(b[at] ^ 0x5A);
  });
  variant("extraneous bytes before a marker", true, [&](std::vector<uint8_t>& b) { b.insert(b.begin() + long(m), {0x12, 0x34, 0x56}); });
  variant("an interval's data ends early", true, [&](std::vector<uint8_t>& b) { b.erase(b.begin() + long(m - 30), b.begin() + long(m)); });

  // A grayscale photo without restarts is decoded whole whatever its data:
  // cut early (the rest mid-gray, dithered), damaged, or failing.
  const std::vector<uint8_t> gray = codectest::Cjpeg(dir, codectest::TestPattern(203, 517, 5), "-grayscale");
  const size_t graySos = codectest::FindSegment(gray, 0xDA);
  ASSERT_NE(graySos, std::string::npos);
  auto grayVariant = [&](const char* name, auto change) {
    std::vector<uint8_t> bytes = gray;
    change(bytes);
    cases.push_back({name, std::move(bytes), false});
  };
  grayVariant("gray, cut short in the data", [&](std::vector<uint8_t>& b) { b.resize(graySos + (b.size() - graySos) / 3); });
  grayVariant("gray, cut short after the header", [&](std::vector<uint8_t>& b) { b.resize(graySos + 20); });
  grayVariant("gray, damaged data", [&](std::vector<uint8_t>& b) {
    for (size_t at = b.size() / 2; at < b.size() / 2 + 64; ++at)
      if (b[at] != 0xFF && b[at - 1] != 0xFF) b[at] = uint8_t(b[at] ^ 0x5A) == 0xFF ? 0x00 : uint8_t(b[at] ^ 0x5A);
  });
  grayVariant("gray, a stray marker in the data", [&](std::vector<uint8_t>& b) {
    b.insert(b.begin() + long(b.size() / 2), {0xFF, 0xC4, 0x00, 0x02});
  });

  const fs::path file = dir / "damaged.jpg";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RestartPlan plan = RestartPlan::Of(c.bytes.data(), c.bytes.size(), 8);
    EXPECT_EQ(plan.Splits(), c.cut);
    if (std::string(c.name).find("gray") == 0) {
      EXPECT_TRUE(plan.Runs());
      WriteFileBytes(file, c.bytes);
      Bitmap whole;
      if (codectest::ErrorOf([&] { whole = DecodeJpegFile(file); }) == "<no error>")
        EXPECT_TRUE(SamePixels(DecodeByPlan(plan), whole));
    }
    WriteFileBytes(file, c.bytes);
    for (const int cores : {8, 0}) {
      OverrideUsableCoresForTesting(cores);
      ExpectLoadAsTheWholeDecode(file);
    }
    OverrideUsableCoresForTesting(0);
  }
}

}  // namespace

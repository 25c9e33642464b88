// The streamed previews and CompressFile against the whole-picture
// operations run one after another: the same bytes and the same pixels,
// on the pipeline's threads and on one thread, and the same errors.

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "codec/CodecTestSupport.h"
#include "imaging/Imaging.h"
#include "imaging/Pipeline.h"
#include "imaging/PreviewPipeline.h"
#include "PipelineTestSupport.h"

namespace {

using namespace pipeline_test;

bool SamePixels(const Bitmap& a, const Bitmap& b) {
  return a.width == b.width && a.height == b.height && a.pixels == b.pixels;
}

// A photo tall and wide enough that every ring between the stages wraps.
fs::path TallPhoto(const TempFolder& dir) {
  const fs::path path = dir / "tall.jpg";
  WriteFileBytes(path, EncodeJpeg(codectest::TestPattern(203, 517, 7), 90, false));
  return path;
}

// Runs the test body with the machine's cores, as on a single core (one
// thread, whole pictures), on two (threads, one decoder), as on four (the
// previews coded in strips as the photo's rows arrive) and as on eight (the
// decodes split as well).
class StreamTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { OverrideUsableCoresForTesting(GetParam()); }
  void TearDown() override { OverrideUsableCoresForTesting(0); }
};

TEST_P(StreamTest, PreviewsEqualTheOperationsOneAfterAnother) {
  TempFolder dir;
  const fs::path tall = TallPhoto(dir);
  struct Case {
    fs::path photo;
    int ratio, percentage;
  };
  const std::vector<Case> cases = {
      {tall, 25, 100}, {tall, 25, 50}, {tall, 0, 33}, {tall, 100, 7}, {tall, 40, 1},
      {Fixture("progressive_320x240.jpg"), 25, 50}, {Fixture("gray_320x240.jpg"), 25, 99},
      {Fixture("cmyk_160x120.jpg"), 60, 100}, {Fixture("truncated.jpg"), 25, 50},
      {Fixture("photo_640x480.jpg"), 10, 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.photo.filename().string() + " ratio " + std::to_string(c.ratio) + " resize " +
                 std::to_string(c.percentage));
    const uint8_t quality = QualityFromRatio(c.ratio);
    const Bitmap photo = DecodeJpegFile(c.photo);
    const JpegBytes compressedBytes = EncodeJpeg(photo, quality, false);
    const Bitmap compressed = DecodeJpegBytes(compressedBytes);
    Bitmap target = Bitmap::Uninitialised(ScaledLength(compressed.width, c.percentage),
                                          ScaledLength(compressed.height, c.percentage));
    StretchBitmap(target, compressed);
    const JpegBytes resizedBytes = EncodeJpeg(target, quality, false);
    const Bitmap resized = DecodeJpegBytes(resizedBytes);

    PreviewRequest load;
    load.photoPath = &c.photo;
    load.resize = true;
    load.quality = quality;
    load.percentage = c.percentage;
    PreviewResult r = RunPreviewPipeline(load);
    ASSERT_EQ(r.failed, PreviewStep::None);
    EXPECT_TRUE(SamePixels(r.photo, photo));
    EXPECT_EQ(r.compressedBytes, compressedBytes.size());
    EXPECT_TRUE(SamePixels(r.compressed, compressed));
    EXPECT_EQ(r.resizedBytes, resizedBytes.size());
    EXPECT_TRUE(SamePixels(r.resized, resized));

    // A slider step from the shown picture, and the resize preview alone.
    PreviewRequest step = load;
    step.photoPath = nullptr;
    step.source = &photo;
    r = RunPreviewPipeline(step);
    ASSERT_EQ(r.failed, PreviewStep::None);
    EXPECT_TRUE(SamePixels(r.compressed, compressed));
    EXPECT_TRUE(SamePixels(r.resized, resized));
    PreviewRequest alone = step;
    alone.source = nullptr;
    alone.resizeSource = &compressed;
    r = RunPreviewPipeline(alone);
    ASSERT_EQ(r.failed, PreviewStep::None);
    EXPECT_EQ(r.resizedBytes, resizedBytes.size());
    EXPECT_TRUE(SamePixels(r.resized, resized));
  }
}

TEST_P(StreamTest, CompressFileEqualsTheOperationsOneAfterAnother) {
  TempFolder dir;
  const fs::path tall = TallPhoto(dir);
  for (const fs::path& source : {tall, Fixture("progressive_320x240.jpg"), Fixture("gray_320x240.jpg"),
                                 Fixture("truncated.jpg")}) {
    for (int resize : {100, 99, 50, 7, 1}) {
      SCOPED_TRACE(source.filename().string() + " resize " + std::to_string(resize));
      bool progressive = false;
      Bitmap picture = DecodeJpegFile(source, &progressive);
      if (resize < 100) {
        Bitmap scaled(ScaledLength(picture.width, resize), ScaledLength(picture.height, resize));
        StretchBitmap(scaled, picture);
        picture = std::move(scaled);
      }
      const fs::path out = dir / "out.jpg";
      CompressFile(source, out, 30, resize);
      EXPECT_EQ(ReadFileBytes(out), EncodeJpeg(picture, QualityFromRatio(30), progressive));
    }
  }
}

// On machines with cores to spare CompressFile's decode is split over
// stages that decode bands of rows in turn and skip the others' (a photo
// no taller than the ring is cut in two): at every band edge, for every
// sampling, with restart markers, damaged data (the last band's part tells
// it) and a stretch reading across the edges, the bytes are those of one
// decoder, and a damaged photo is still kept in place.
TEST_P(StreamTest, CompressFileOverSplitDecodesEqualsOneDecoder) {
  TempFolder dir;
  struct Case {
    int width, height;
    const char* cjpeg;  // switches beside -quality 90
    bool truncate;
  };
  const Case cases[] = {
      {37, 1000, "", false},           {203, 517, "-sample 1x1", false}, {17, 333, "-sample 2x1", false},
      {64, 271, "", false},            {31, 129, "", false},             {5, 127, "", false},
      {1, 300, "", false},             {40, 600, "-restart 1", false},   {29, 1001, "-sample 1x2", false},
      {48, 900, "", true},
  };
  for (const Case& c : cases) {
    const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + " " + c.cjpeg +
                             (c.truncate ? " truncated" : "");
    SCOPED_TRACE(name);
    const fs::path ppm = dir / "source.ppm", source = dir / "source.jpg";
    codectest::WritePpm(ppm, codectest::TestPattern(c.width, c.height, uint32_t(c.height)));
    ASSERT_TRUE(codectest::RunTool("cjpeg -quality 90 " + std::string(c.cjpeg) + " -outfile " +
                                   codectest::Quote(source) + " " + codectest::Quote(ppm)));
    if (c.truncate) {
      std::vector<uint8_t> bytes = ReadFileBytes(source);
      bytes.resize(bytes.size() * 3 / 5);
      WriteFileBytes(source, bytes);
    }
    const Bitmap photo = DecodeJpegFile(source);
    for (int resize : {100, 50}) {
      SCOPED_TRACE("resize " + std::to_string(resize));
      Bitmap picture = photo;
      if (resize < 100) {
        picture = Bitmap(ScaledLength(photo.width, resize), ScaledLength(photo.height, resize));
        StretchBitmap(picture, photo);
      }
      const fs::path out = dir / "out.jpg";
      CompressFile(source, out, 30, resize);
      EXPECT_EQ(ReadFileBytes(out), EncodeJpeg(picture, QualityFromRatio(30), false));
    }
    const std::string inPlace = codectest::ErrorOf([&] { CompressFile(source, source, 30, 100); });
    EXPECT_EQ(inPlace.find("Its JPEG data is damaged") != std::string::npos, c.truncate) << inPlace;
  }
}

// Zero sides: the resize preview's decode fails on zero bytes as
// DecodeJpegBytes does, after the compression preview is complete.
TEST_P(StreamTest, ZeroSizedResizeFailsAtItsDecode) {
  const Bitmap photo = DecodeJpegFile(Fixture("photo_160x120.jpg"));
  PreviewRequest step;
  step.source = &photo;
  step.resize = true;
  step.quality = 75;
  step.percentage = 0;
  const PreviewResult r = RunPreviewPipeline(step);
  ASSERT_EQ(r.failed, PreviewStep::ResizeDecode);
  EXPECT_TRUE(SamePixels(r.compressed, DecodeJpegBytes(EncodeJpeg(photo, 75, false))));
  EXPECT_EQ(codectest::ErrorOf([&] { std::rethrow_exception(r.error); }),
            codectest::ErrorOf([] { DecodeJpegBytes({}); }));
}

// A photo whose decoder fails only at its end, once every row has gone on
// to the stages after it: a second scan behind a baseline one.
TEST_P(StreamTest, DecoderErrorAtTheEndOfThePipeline) {
  TempFolder dir;
  std::vector<uint8_t> bytes = ReadFileBytes(TallPhoto(dir));
  const size_t sos = codectest::FindSegment(bytes, 0xDA);
  ASSERT_NE(sos, size_t(-1));
  const size_t sosLength = size_t(bytes[sos + 2]) << 8 | bytes[sos + 3];
  bytes.insert(bytes.end() - 2, bytes.begin() + long(sos), bytes.begin() + long(sos + 2 + sosLength));
  const fs::path bad = dir / "second-scan.jpg";
  WriteFileBytes(bad, bytes);
  const std::string expected = codectest::ErrorOf([&] { DecodeJpegFile(bad); });
  ASSERT_NE(expected, "<no error>") << "the fixture must fail to decode";

  PreviewRequest load;
  load.photoPath = &bad;
  load.resize = true;
  load.quality = 75;
  load.percentage = 50;
  const PreviewResult r = RunPreviewPipeline(load);
  EXPECT_EQ(r.failed, PreviewStep::Photo);
  EXPECT_EQ(codectest::ErrorOf([&] { std::rethrow_exception(r.error); }), expected);

  const fs::path out = dir / "out.jpg";
  WriteFileBytes(out, std::vector<uint8_t>{1, 2, 3});
  for (int resize : {100, 50}) {
    EXPECT_EQ(codectest::ErrorOf([&] { CompressFile(bad, out, 25, resize); }), expected);
    EXPECT_EQ(ReadFileBytes(out), (std::vector<uint8_t>{1, 2, 3}));
  }
}

// The earliest stage's error is the one reported, even when a later stage
// failed first: here the reader of a ring fails at once, and only then does
// its writer, waiting for room, go on and fail. A stage the failures cancel
// reports nothing; memory running short in a stage reads as the codec's
// message.
TEST_P(StreamTest, TheEarliestStagesErrorIsReported) {
  struct Case {
    const char* name;
    std::function<void()> writerFails, readerFails;
    int stage;
    std::string message;
  };
  const Case cases[] = {
      {"writer after reader", [] { throw ImagingError("writer"); }, [] { throw ImagingError("reader"); }, 0,
       "writer"},
      {"reader alone", [] {}, [] { throw ImagingError("reader"); }, 1, "reader"},
      {"out of memory", [] { throw std::bad_alloc(); }, [] { throw ImagingError("reader"); }, 0,
       "Out of memory while expanding memory stream"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pipeline pipeline;
    RowStream rows(pipeline, RowStream::Keep::Ring);
    RowStream after(pipeline, RowStream::Keep::Ring);
    bool lastRan = false;
    pipeline.Add(
        [&] {
          rows.Start(4, 1000);
          rows.WaitForSpace(1000);  // on threads: until the reader has ended
          c.writerFails();
          rows.Publish(0, 1000);
        },
        {}, {&rows});
    pipeline.Add([&] { c.readerFails(); }, {&rows}, {&after});
    pipeline.Add(
        [&] {
          int32_t width = 0, height = 0;
          after.WaitForStart(&width, &height);  // never started: cancelled
          lastRan = true;
        },
        {&after}, {});
    pipeline.Run();
    EXPECT_EQ(pipeline.FailedStage(), c.stage);
    EXPECT_EQ(codectest::ErrorOf([&] { pipeline.RethrowError(); }), c.message);
    EXPECT_FALSE(lastRan);
  }
}

INSTANTIATE_TEST_SUITE_P(Cores, StreamTest, ::testing::Values(0, 1, 2, 4, 8),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? std::string("MachineCores") : std::to_string(info.param) + "Cores";
                         });

// A system that refuses a thread: the run goes to the calling thread, with
// the same bytes and pixels, whichever thread was refused.
TEST(StreamThreads, ARefusedThreadRunsEveryStageOnTheCallingThread) {
  TempFolder dir;
  const fs::path tall = TallPhoto(dir);
  OverrideUsableCoresForTesting(4);
  PreviewRequest load;
  load.photoPath = &tall;
  load.resize = true;
  load.quality = 70;
  load.percentage = 40;
  const PreviewResult expected = RunPreviewPipeline(load);
  ASSERT_EQ(expected.failed, PreviewStep::None);
  CompressFile(tall, dir / "expected.jpg", 30, 40);
  for (int granted : {0, 1, 3}) {
    SCOPED_TRACE("threads granted: " + std::to_string(granted));
    RefuseThreadsForTesting(granted);
    const PreviewResult r = RunPreviewPipeline(load);
    EXPECT_EQ(r.failed, PreviewStep::None);
    EXPECT_TRUE(SamePixels(r.photo, expected.photo));
    EXPECT_TRUE(SamePixels(r.resized, expected.resized));
    EXPECT_EQ(r.compressedBytes, expected.compressedBytes);
    CompressFile(tall, dir / "out.jpg", 30, 40);
    EXPECT_EQ(ReadFileBytes(dir / "out.jpg"), ReadFileBytes(dir / "expected.jpg"));

    if (granted >= 2) continue;  // the two stages below would have their threads
    Pipeline pipeline;
    RowStream rows(pipeline, RowStream::Keep::Ring);
    int32_t read = 0;
    pipeline.Add(
        [&] {
          rows.Start(1, 1000);  // taller than any ring: whole, since one thread runs both
          for (int32_t y = 0; y < 1000; y += 10) {
            rows.WaitForSpace(y + 10);
            rows.Publish(y, y + 10);
          }
        },
        {}, {&rows});
    pipeline.Add([&] { read = rows.WaitForRows(0, 1000); }, {&rows}, {});
    pipeline.Run();
    EXPECT_FALSE(pipeline.Threaded());
    EXPECT_EQ(pipeline.FailedStage(), -1);
    EXPECT_EQ(read, 1000);
  }
  RefuseThreadsForTesting(-1);
  OverrideUsableCoresForTesting(0);
}

// A preview update and a batch at once, as the preview frame and the batch
// worker run them (the hardening run's ThreadSanitizer step runs this).
TEST(StreamConcurrency, PreviewUpdatesWhileABatchRuns) {
  TempFolder dir;
  const fs::path tall = TallPhoto(dir);
  std::thread batch([&] {
    for (int i = 0; i < 4; ++i) CompressFile(tall, dir / ("out" + std::to_string(i) + ".jpg"), 25, i % 2 ? 50 : 100);
  });
  const Bitmap photo = DecodeJpegFile(tall);
  for (int percentage : {100, 50, 20}) {
    PreviewRequest step;
    step.source = &photo;
    step.resize = true;
    step.quality = 60;
    step.percentage = percentage;
    EXPECT_EQ(RunPreviewPipeline(step).failed, PreviewStep::None);
  }
  batch.join();
  EXPECT_EQ(ReadFileBytes(dir / "out0.jpg"), ReadFileBytes(dir / "out2.jpg"));
}

}  // namespace

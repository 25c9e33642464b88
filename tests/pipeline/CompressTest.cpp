#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include <string>
#include <vector>

#include "ErrorCodesTestSupport.h"
#include "ImagingTestSupport.h"
#include "fileio/ErrorText.h"
#include "fileio/PathText.h"
#include "imaging/DecodeBounds.h"
#include "imaging/Imaging.h"
#include "imaging/WriteFailure.h"
#include "imaging/MetadataCodec.h"
#include "PipelineTestSupport.h"
#include "PlatformTestSupport.h"
#include "SanitizerTestSupport.h"

namespace {

using namespace pipeline_test;

// What CompressFile must write for a source without metadata: the codec's
// own encoding of the decoded (and, below 100 %, stretched) pixels.
JpegBytes ExpectedBytes(const fs::path& source, int ratio, int resize) {
  // The source's progressive flag is handed on to the encoder, because the output has to keep the
  // source's scan type for the bytes to match.
  bool progressive = false;
  Bitmap picture = DecodeJpegFile(source, &progressive);
  if (resize < 100) {
    // Each side is rounded on its own: 160 x 120 at 33 % is 52.8 x 39.6, which becomes 53 x 40.
    Bitmap scaled(ScaledLength(picture.width, resize), ScaledLength(picture.height, resize));
    StretchBitmap(scaled, picture);
    picture = std::move(scaled);
  }
  // Quality runs against the ratio: ratio 20 means quality 80, so ratio 0 asks for the best
  // picture.
  return EncodeJpeg(picture, QualityFromRatio(ratio), progressive);
}

// Number of components in the frame header, or -1.
int FrameComponents(const std::vector<uint8_t>& jpeg) {
  // Skips the two bytes of the start-of-image marker, which has no length field; the loop then
  // steps from segment to segment.
  size_t i = 2;
  // The size test covers the furthest byte read below, jpeg[i + 9]. A byte other than 0xFF where a
  // marker belongs ends the walk, and the result is -1.
  while (i + 9 < jpeg.size() && jpeg[i] == 0xFF) {
    const uint8_t marker = jpeg[i + 1];
    const size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
    // C4, C8 and CC lie within the frame header range but are no frame headers (C4 holds Huffman
    // tables). The component count follows marker (2 bytes), length (2), precision (1), height (2)
    // and width (2), hence offset 9.
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return jpeg[i + 9];
    // The stored length counts its own two bytes but not the marker, so a segment takes 2 + length
    // bytes in all.
    i += 2 + length;
  }
  return -1;
}

// Runs CompressFile and returns the error text, or a fixed text on success that matches no real
// message. Only ImagingError is caught; an exception of another type escapes and fails the test.
std::string ErrorOf(const fs::path& source, const fs::path& destination, int ratio, int resize) {
  try {
    CompressFile(source, destination, ratio, resize);
  } catch (const ImagingError& e) {
    return e.what();
  }
  return "(no error)";
}

FailureDetail DetailOf(const fs::path& source, const fs::path& destination, int ratio, int resize) {
  try {
    CompressFile(source, destination, ratio, resize);
  } catch (const ImagingError& e) {
    return e.detail();
  }
  return {};
}

// Gives the test its own copy, so that it may overwrite the photo without touching the fixture.
// copy_file throws if the target exists, so a name can be used only once in a folder.
fs::path CopyFixture(const TempFolder& dir, const std::string& name, const std::string& as = "") {
  const fs::path target = dir / (as.empty() ? name : as);
  fs::copy_file(Fixture(name), target);
  return target;
}

// No valid JPEG, so a destination that still equals it cannot have been written by CompressFile.
const std::vector<uint8_t> kOldBytes = {'o', 'l', 'd', ' ', 'p', 'h', 'o', 't', 'o'};

// ------------------------------------------------------------ successful runs

struct SizeCase {
  // The width and height are those expected of the output, worked out for the 160 x 120 fixture.
  int ratio, resize;
  int32_t width, height;
};

TEST(CompressFile, WritesTheCodecsBytesAtEveryRatioAndSize) {
  // The small percentages show the rounding: 1 % of 160 x 120 is 1.6 x 1.2, giving 2 x 1, and 7 %
  // is 11.2 x 8.4, giving 11 x 8.
  const SizeCase cases[] = {
      {0, 100, 160, 120}, {50, 100, 160, 120}, {100, 100, 160, 120}, {25, 50, 80, 60},
      {25, 33, 53, 40},   {0, 99, 158, 119},   {90, 1, 2, 1},        {100, 7, 11, 8},
  };
  TempFolder dir;
  const fs::path source = CopyFixture(dir, "photo_160x120.jpg");
  for (const auto& c : cases) {
    SCOPED_TRACE("ratio " + std::to_string(c.ratio) + ", resize " + std::to_string(c.resize));
    const fs::path destination = dir / ("out" + std::to_string(c.ratio) + "_" + std::to_string(c.resize) + ".jpg");
    CompressFile(source, destination, c.ratio, c.resize);
    const auto written = ReadFileBytes(destination);
    EXPECT_EQ(written, ExpectedBytes(source, c.ratio, c.resize));
    // Starts as true, so the check for false below passes only if the decoder really set it.
    bool progressive = true;
    const Bitmap back = DecodeJpegFile(destination, &progressive);
    EXPECT_EQ(back.width, c.width);
    EXPECT_EQ(back.height, c.height);
    EXPECT_FALSE(progressive);
  }
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

// libjpeg-turbo's own tools as the oracle for the whole road at 100 %.
TEST(CompressFile, MatchesDjpegThenCjpeg) {
  TempFolder dir;
  const fs::path source = CopyFixture(dir, "photo_640x480.jpg");
  CompressFile(source, dir / "ours.jpg", 20, 100);
  // Ratio 20 must equal cjpeg's quality 80. The float DCT is asked for on both sides, since
  // another DCT method would round differently and change the bytes.
  const std::string command = zur_test::Tool("djpeg") + " -dct float -ppm " + zur_test::ShellQuote(source) + " | " +
                              zur_test::Tool("cjpeg") + " -quality 80 -baseline -dct float > " +
                              zur_test::ShellQuote(dir / "peer.jpg");
  ASSERT_EQ(zur_test::RunCommand(command), 0);
  EXPECT_EQ(ReadFileBytes(dir / "ours.jpg"), ReadFileBytes(dir / "peer.jpg"));
}

TEST(CompressFile, ProgressiveSourceStaysProgressiveInBothBranches) {
  TempFolder dir;
  const fs::path source = CopyFixture(dir, "progressive_320x240.jpg");
  for (int resize : {100, 50}) {
    const fs::path destination = dir / ("out" + std::to_string(resize) + ".jpg");
    CompressFile(source, destination, 30, resize);
    // Starts as the opposite of the expected value, so a decoder that left it alone would fail the
    // test.
    bool progressive = false;
    const Bitmap back = DecodeJpegFile(destination, &progressive);
    EXPECT_TRUE(progressive) << resize << " %";
    EXPECT_EQ(back.width, 320 * resize / 100);
    EXPECT_EQ(ReadFileBytes(destination), ExpectedBytes(source, 30, resize)) << resize << " %";
  }
}

// The work bound is the file's own: a flat 48 MP page (a scanned blank
// page, one DC scan and the AC bands at the least data) is admitted as a
// source, but re-encoded with libjpeg's simple progression (more scans over
// the same blocks, and still few bytes) the decoder would refuse it. It is
// then neither replaced nor written, in place or into another folder; a
// usual progressive photo is recompressed as before, byte for byte what
// libjpeg's own tools make of it.
TEST(CompressFile, OutputThatCouldNotBeOpenedAgainKeepsThePhoto) {
  const struct {
    const char* what;
    bool refused;
  } cases[] = {{"a flat 48 MP page", true}, {"a progressive photo", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const fs::path photo = dir / "IMG_0001.JPG", elsewhere = dir / "out" / "IMG_0001.JPG";
    fs::create_directory(dir / "out");
    if (c.refused)
      WriteFileBytes(photo, zur_test::FlatProgressiveJpeg(zur_test::kFlatPageSide));
    else
      fs::copy_file(Fixture("progressive_320x240.jpg"), photo);
    const std::vector<uint8_t> original = ReadFileBytes(photo);
    WriteFileBytes(elsewhere, kOldBytes);
    if (!c.refused) {
      const std::string command = zur_test::Tool("djpeg") + " -dct float -ppm " + zur_test::ShellQuote(photo) +
                                  " | " + zur_test::Tool("cjpeg") + " -quality 80 -progressive -dct float > " +
                                  zur_test::ShellQuote(dir / "peer.jpg");
      ASSERT_EQ(zur_test::RunCommand(command), 0);
      const std::vector<uint8_t> peer = ReadFileBytes(dir / "peer.jpg");
      CompressFile(photo, elsewhere, 20, 100);
      EXPECT_EQ(ReadFileBytes(elsewhere), peer);
      CompressFile(photo, photo, 20, 100);
      EXPECT_EQ(ReadFileBytes(photo), peer);
    } else {
      const std::string side = std::to_string(zur_test::kFlatPageSide);
      const std::string reason = "Recompressed, it could not be opened again (JPEG data too short for " + side +
                                 " x " + side + " pixels), so the photo is left as it is";
      for (const auto& [destination, action] :
           {std::pair<fs::path, std::string>{photo, "Cannot replace file"}, {elsewhere, "Cannot write file"}}) {
        const FailureDetail detail = DetailOf(photo, destination, 20, 100);
        EXPECT_TRUE(detail.kept);
        EXPECT_EQ(detail.Message(), action + " \"" + AbsoluteText(destination) + "\". " + reason);
      }
      EXPECT_EQ(ReadFileBytes(photo), original);
      EXPECT_EQ(ReadFileBytes(elsewhere), kOldBytes);
    }
    EXPECT_TRUE(Leftovers(dir.path()).empty());
    EXPECT_TRUE(Leftovers(dir / "out").empty());
  }
}

TEST(CompressFile, GrayscaleSourceGivesThreeComponents) {
  TempFolder dir;
  const fs::path source = CopyFixture(dir, "gray_320x240.jpg");
  // If the fixture were not a one-component file, finding three components in the output would
  // prove nothing.
  ASSERT_EQ(FrameComponents(ReadFileBytes(source)), 1);
  for (int resize : {100, 50}) {
    const fs::path destination = dir / ("out" + std::to_string(resize) + ".jpg");
    CompressFile(source, destination, 10, resize);
    EXPECT_EQ(FrameComponents(ReadFileBytes(destination)), 3) << resize << " %";
  }
}

TEST(CompressFile, ReplacesThePhotoInPlace) {
  TempFolder dir;
  const fs::path photo = CopyFixture(dir, "photo_160x120.jpg", "IMG_0001.JPG");
  // Has to be worked out before the call, which overwrites the very photo it is decoded from.
  const JpegBytes expected = ExpectedBytes(photo, 40, 50);
  CompressFile(photo, photo, 40, 50);
  EXPECT_EQ(ReadFileBytes(photo), expected);
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

// A photo whose data libjpeg had to warn about (here cut off mid-scan) is
// never replaced by its clean-looking copy, under any spelling of its own
// path; into another folder it is written as before.
TEST(CompressFile, DamagedPhotoIsNeverReplacedInPlace) {
  TempFolder dir;
  const fs::path photo = CopyFixture(dir, "truncated.jpg", "IMG_0002.jpg");
  const std::vector<uint8_t> original = ReadFileBytes(photo);
  fs::create_directory(dir / "sub");
  for (const fs::path& destination : {photo, dir / "sub" / ".." / "IMG_0002.jpg"}) {
    SCOPED_TRACE(destination.string());
    EXPECT_EQ(ErrorOf(photo, destination, 40, 100),
              "Cannot replace file \"" + AbsoluteText(destination) +
                  "\". Its JPEG data is damaged, so the original is kept; recompress it into another folder");
    EXPECT_TRUE(DetailOf(photo, destination, 40, 100).kept);
    EXPECT_EQ(ReadFileBytes(photo), original);
  }
  EXPECT_TRUE(Leftovers(dir.path()).empty());

  const fs::path elsewhere = dir / "sub" / "IMG_0002.jpg";
  CompressFile(photo, elsewhere, 40, 100);
  EXPECT_EQ(ReadFileBytes(elsewhere), ExpectedBytes(photo, 40, 100));
  // An undamaged photo still goes in place.
  const fs::path whole = CopyFixture(dir, "photo_640x480.jpg");
  EXPECT_NO_THROW(CompressFile(whole, whole, 40, 100));
}

// What follows a photo's end-of-image marker (a motion photo's video) is
// never dropped in place: the photo is kept as it is; a few bytes of 00 or
// FF padding do not count. Into another folder the picture is written
// without what followed it.
TEST(CompressFile, DataAfterThePictureIsKeptInPlace) {
  TempFolder dir;
  const JpegBytes picture = ReadFileBytes(Fixture("photo_160x120.jpg"));
  std::vector<uint8_t> video(300000);
  for (size_t i = 0; i < video.size(); ++i) video[i] = uint8_t(i * 7 + 1);
  const struct {
    const char* what;
    std::vector<uint8_t> after;
    bool kept;
  } cases[] = {
      {"a motion photo's video", video, true},
      {"a second picture", picture, true},
      {"one byte that is no padding", {0x01}, true},
      {"more padding than a few bytes", std::vector<uint8_t>(kMaxTrailingPadding + 1, 0x00), true},
      {"a few zero bytes", std::vector<uint8_t>(kMaxTrailingPadding, 0x00), false},
      {"FF and 00 padding", {0xFF, 0xFF, 0x00, 0xFF}, false},
      {"nothing", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path photo = dir / "MVIMG_0001.jpg";
    std::vector<uint8_t> original = picture;
    original.insert(original.end(), c.after.begin(), c.after.end());
    WriteFileBytes(photo, original);
    WriteFileBytes(dir / "plain.jpg", picture);
    const JpegBytes expected = ExpectedBytes(dir / "plain.jpg", 40, 100);
    fs::create_directories(dir / "out");
    CompressFile(photo, dir / "out" / "MVIMG_0001.jpg", 40, 100);
    EXPECT_EQ(ReadFileBytes(dir / "out" / "MVIMG_0001.jpg"), expected);
    if (c.kept) {
      try {
        CompressFile(photo, photo, 40, 100);
        ADD_FAILURE() << "replaced in place";
      } catch (const ImagingError& e) {
        EXPECT_TRUE(e.detail().kept);
        EXPECT_EQ(std::string(e.what()), "Cannot replace file \"" + AbsoluteText(photo) +
                                             "\". It holds data after the picture (such as a motion photo's video), "
                                             "so the original is kept; recompress it into another folder");
      }
      EXPECT_EQ(ReadFileBytes(photo), original);
    } else {
      CompressFile(photo, photo, 40, 100);
      EXPECT_EQ(ReadFileBytes(photo), expected);
    }
    EXPECT_TRUE(Leftovers(dir.path()).empty());
  }
}

// The trailing data is never read: 3 GB of it (a sparse file) behind a
// photo is refused in place, and written into another folder, by a child
// that may use 128 MB; so is a file of 3 GB that is no JPEG.
TEST(CompressFile, TrailingDataAndNonJpegFilesAreNotRead) {
  if (!zur_test::MemoryBudgetHolds()) GTEST_SKIP() << "this system does not enforce the child's memory budget";
  TempFolder dir;
  const fs::path photo = dir / "MVIMG_0002.jpg";
  const fs::path other = dir / "text.jpg";
  WriteFileBytes(photo, ReadFileBytes(Fixture("photo_160x120.jpg")));
  WriteFileBytes(other, "not a JPEG");
  for (const fs::path& file : {photo, other}) fs::resize_file(file, 3ull << 30);
  const auto outcome = [&](const fs::path& source, const fs::path& destination) {
    return zur_test::FinishesWithin(
        60,
        [&] {
          try {
            CompressFile(source, destination, 40, 100);
            return std::string("written");
          } catch (const std::exception& e) {
            return std::string(e.what());
          }
        },
        ZUR_SANITIZED ? 0 : 128ull << 20);  // a sanitizer's allocator reserves far more
  };
  EXPECT_EQ(outcome(photo, photo).value_or("died"),
            "Cannot replace file \"" + AbsoluteText(photo) +
                "\". It holds data after the picture (such as a motion photo's video), so the original is kept; "
                "recompress it into another folder");
  EXPECT_EQ(outcome(photo, dir / "out.jpg").value_or("died"), "written");
  EXPECT_EQ(outcome(other, dir / "out2.jpg").value_or("died"), "JPEG error #53");
  EXPECT_EQ(fs::file_size(photo), 3ull << 30);
}

// A photo of several scans cut at a scan boundary, with its end marker
// added, decodes without a warning into a blurred (or colourless) picture:
// its scans stopped early, so in place it is kept as damaged, at every
// boundary of a progressive photo and before a sequential photo's last
// component. Into another folder it is written as before.
TEST(CompressFile, PhotoMissingScansIsKeptInPlace) {
  TempFolder dir;
  const Bitmap picture = zur_test::SolidBitmap(64, 48, 200, 40, 90);
  const struct {
    const char* what;
    JpegBytes whole;
  } sources[] = {
      {"progressive", EncodeJpeg(picture, 80, true)},
      {"one scan per component", zur_test::EncodeWithLibjpeg(picture, 80, zur_test::kScanPerComponent)},
  };
  const fs::path photo = dir / "IMG_0003.jpg";
  for (const auto& source : sources) {
    std::vector<size_t> scans;
    for (size_t i = 0; i + 1 < source.whole.size(); ++i)
      if (source.whole[i] == 0xFF && source.whole[i + 1] == 0xDA) scans.push_back(i);
    ASSERT_GE(scans.size(), 3u);
    std::vector<std::pair<JpegBytes, bool>> cases{{source.whole, false}};
    for (size_t n = 1; n < scans.size(); ++n) {
      JpegBytes cut(source.whole.begin(), source.whole.begin() + long(scans[n]));
      cut.insert(cut.end(), {0xFF, 0xD9});
      cases.emplace_back(cut, true);
    }
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(std::string(source.what) + ", scans kept: " + (i == 0 ? "all" : std::to_string(i)));
      const JpegBytes& bytes = cases[i].first;
      WriteFileBytes(photo, bytes);
      bool damaged = false;
      DecodeJpegFileWithMetadata(photo, nullptr, nullptr, nullptr, &damaged);
      EXPECT_EQ(damaged, cases[i].second);
      if (cases[i].second) {
        EXPECT_EQ(ErrorOf(photo, photo, 40, 100),
                  "Cannot replace file \"" + AbsoluteText(photo) +
                      "\". Its JPEG data is damaged, so the original is kept; recompress it into another folder");
        EXPECT_EQ(ReadFileBytes(photo), bytes);
        CompressFile(photo, dir / "elsewhere.jpg", 40, 100);
        EXPECT_EQ(ReadFileBytes(dir / "elsewhere.jpg"), ExpectedBytes(photo, 40, 100));
      } else {
        EXPECT_NO_THROW(CompressFile(photo, photo, 40, 100));
      }
    }
  }
}

TEST(CompressFile, ReplacesAnExistingDestinationWhole) {
  TempFolder dir;
  const fs::path source = CopyFixture(dir, "photo_160x120.jpg");
  fs::create_directory(dir / "out");
  const fs::path destination = dir / "out" / "photo_160x120.jpg";
  // One MiB of filler: if the old file were written over without being cut to the new length, its
  // tail would remain and the comparison would fail.
  WriteFileBytes(destination, std::vector<uint8_t>(1 << 20, 0x5A));  // larger than the result
  CompressFile(source, destination, 0, 100);
  EXPECT_EQ(ReadFileBytes(destination), ExpectedBytes(source, 0, 100));
  EXPECT_TRUE(Leftovers(dir / "out").empty());
}

// The worker's road with names a narrow code page would lose (Korean, an
// emoji) into a folder with a Chinese name: read, written, and named as
// themselves on every platform.
TEST(CompressFile, NamesOutsideTheCodePageReachTheirFiles) {
  TempFolder dir;
  fs::create_directory(dir.path() / fs::u8path("照片"));
  const fs::path out = dir.path() / fs::u8path("출력 输出");
  fs::create_directory(out);
  // The escapes are the UTF-8 bytes of one emoji outside the Basic Multilingual Plane, so it takes
  // a surrogate pair in UTF-16. The space after them also ends the last hex escape, which would
  // otherwise swallow the digits of "01".
  const fs::path source = dir.path() / fs::u8path("照片") / fs::u8path("사진 \xf0\x9f\x98\x80 01.JPG");
  fs::copy_file(Fixture("photo_160x120.jpg"), source);
  // AppendName joins the texts without inserting a separator, so the folder must get its own
  // first; otherwise the file would land beside the folder under a merged name.
  const fs::path destination = AppendName(WithTrailingSeparator(out), FileNamePart(source));
  CompressFile(source, destination, 30, 50);
  EXPECT_EQ(ReadFileBytes(out / fs::u8path("사진 \xf0\x9f\x98\x80 01.JPG")), ExpectedBytes(source, 30, 50));
  EXPECT_TRUE(Leftovers(out).empty());
}

TEST(CompressFile, CarriesOrientationAndColourProfile) {
  TempFolder dir;
  const fs::path oriented = CopyFixture(dir, "oriented6.jpg");
  const fs::path profiled = CopyFixture(dir, "icc_rgb.jpg");
  JpegMetadata sourceProfile;
  bool progressive = false;
  DecodeJpegFileWithMetadata(profiled, &progressive, &sourceProfile);
  // With an empty profile here, the comparison further down would hold even if profiles were
  // dropped.
  ASSERT_FALSE(sourceProfile.iccProfile.empty());

  for (int resize : {100, 50}) {
    SCOPED_TRACE(std::to_string(resize) + " %");
    CompressFile(oriented, dir / "o.jpg", 20, resize);
    CompressFile(profiled, dir / "p.jpg", 20, resize);
    JpegMetadata o, p;
    const Bitmap ob = DecodeJpegFileWithMetadata(dir / "o.jpg", &progressive, &o);
    DecodeJpegFileWithMetadata(dir / "p.jpg", &progressive, &p);
    EXPECT_EQ(o.orientation, 6);
    // Each photo carries one piece of metadata and must come out without the other: no profile
    // here, and the plain orientation 1 for the profiled photo below.
    EXPECT_TRUE(o.iccProfile.empty());
    EXPECT_EQ(ob.width, 160 * resize / 100);  // pixels stay as stored; the viewer rotates
    EXPECT_EQ(p.orientation, 1);
    EXPECT_EQ(p.iccProfile, sourceProfile.iccProfile);

    // Nothing but those two pieces comes along.
    Bitmap picture = DecodeJpegFile(oriented);
    if (resize < 100) {
      Bitmap scaled(80, 60);
      StretchBitmap(scaled, picture);
      picture = std::move(scaled);
    }
    JpegMetadata six;
    six.orientation = 6;
    // Comparing whole files catches whatever else might have been copied from the source, since a
    // single extra segment would change the bytes.
    EXPECT_EQ(ReadFileBytes(dir / "o.jpg"), EncodeJpegWithMetadata(picture, 80, false, six));
  }
}

// ------------------------------------------------------------------- failures

struct SourceFailure {
  const char* fixture;  // nullptr: the source does not exist
  std::string message;
};

TEST(CompressFile, UnreadableSourceLeavesDestinationAlone) {
  TempFolder dir;
  const SourceFailure cases[] = {
      {nullptr, "Cannot open file \"" + (dir / "missing.jpg").string() + "\". " +
                    SystemErrorText(zur_test::kNoSuchFileCode)},
      {"empty.jpg", "JPEG error #42"},
      {"notjpeg.jpg", "JPEG error #53"},
      {"png.jpg", "JPEG error #53"},
  };
  const fs::path destination = dir / "dest.jpg";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture ? c.fixture : "missing");
    const fs::path source = c.fixture ? CopyFixture(dir, c.fixture) : dir / "missing.jpg";
    // Laid down afresh for each source, so the checks that follow do not depend on the case
    // before.
    WriteFileBytes(destination, kOldBytes);
    // 100 % skips the stretch and 50 % goes through it; both ways must report the same error and
    // leave the destination alone.
    for (int resize : {100, 50}) {
      EXPECT_EQ(ErrorOf(source, destination, 10, resize), c.message);
      EXPECT_EQ(ReadFileBytes(destination), kOldBytes);
    }
    // The photo itself as destination survives too.
    if (c.fixture) {
      const auto before = ReadFileBytes(source);
      EXPECT_EQ(ErrorOf(source, source, 10, 100), c.message);
      EXPECT_EQ(ReadFileBytes(source), before);
    }
  }
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

// Every destination a write must refuse (RefusedDestinations) is named
// absolutely with the reason, and left as it was.
TEST(CompressFile, RefusedDestinationsNameTheReasonAndStayAsTheyWere) {
  TempFolder dir;
  const fs::path source = CopyFixture(dir, "photo_160x120.jpg");
  const zur_test::RefusedDestinations refused(dir.path());
  const zur_test::WorkingFolder working(dir.path());
  for (const auto& d : refused.entries()) {
    SCOPED_TRACE(d.what);
    const std::string before = zur_test::RefusedDestinations::StateOf(d.absolute);
    for (int resize : {100, 50})
      EXPECT_EQ(ErrorOf(source, d.path, 10, resize),
                "Cannot create file \"" + AbsoluteText(d.absolute) + "\". " + d.reason);
    EXPECT_EQ(zur_test::RefusedDestinations::StateOf(d.absolute), before);
  }
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

// A file size limit makes the write of the temporary fail half way, the way
// a full disk would.
TEST(CompressFile, FailedWriteKeepsTheOldPhoto) {
  TempFolder dir;
  const fs::path photo = CopyFixture(dir, "photo_640x480.jpg");
  const auto before = ReadFileBytes(photo);
  std::string message;
  std::string reason;
  {
    // The limit lasts only for this block, so the checks after it, and whatever they write, run
    // without it. The output must exceed 4096 bytes for the write to fail.
    const zur_test::FileSizeLimit limit(4096);
    if (!limit.ok()) GTEST_SKIP() << "this system has no file size limit per process";
    reason = limit.reason();
    message = ErrorOf(photo, photo, 0, 100);
  }
  // The message names the photo the user asked for, not the temporary that hit the limit.
  EXPECT_EQ(message, "Cannot write file \"" + photo.string() + "\". " + reason);
  EXPECT_EQ(ReadFileBytes(photo), before);
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

// Of the write failures only a photo that changed meanwhile is kept as it
// is (another writer's work); the others end a batch.
TEST(CompressFile, OnlyAPhotoChangedMeanwhileIsKept) {
  const struct {
    AtomicWriteError::Stage stage;
    const char* action;
    bool kept;
  } cases[] = {{AtomicWriteError::Create, "Cannot create file", false},
               {AtomicWriteError::Write, "Cannot write file", false},
               {AtomicWriteError::Sync, "Cannot write file", false},
               {AtomicWriteError::Rename, "Cannot replace file", false},
               {AtomicWriteError::Changed, "Cannot replace file", true}};
  for (const auto& c : cases) {
    const FailureDetail detail =
        WriteFailure(AtomicWriteError(c.stage, 0, "why", "what"), fs::path("/p/IMG.JPG")).detail();
    EXPECT_EQ(detail.action, c.action);
    EXPECT_EQ(detail.kept, c.kept) << c.action;
  }
}

struct ZeroCase {
  int32_t width, height;
  int resize;
  // The target size as the error message spells it.
  std::string size;
};

// Into another folder a target without pixels is an empty file, replacing
// what stood there; in place the photo is kept as it is.
TEST(CompressFile, TargetWithoutPixelsIsAnEmptyFileOrKeepsThePhoto) {
  TempFolder dir;
  const ZeroCase cases[] = {{160, 120, 0, "0 x 0"}, {10, 10, 5, "0 x 0"}, {1, 3, 50, "0 x 2"}, {30, 10, 5, "2 x 0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const fs::path source = dir / ("src" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".jpg");
    WriteFileBytes(source, EncodeJpeg(Bitmap(c.width, c.height), 90, false));
    const auto before = ReadFileBytes(source);
    const fs::path existing = dir / "existing.jpg", absent = dir / "absent.jpg";
    WriteFileBytes(existing, kOldBytes);
    fs::remove(absent);
    CompressFile(source, existing, 10, c.resize);
    CompressFile(source, absent, 10, c.resize);
    EXPECT_TRUE(fs::exists(existing));
    EXPECT_EQ(fs::file_size(existing), 0u);
    EXPECT_TRUE(fs::exists(absent));
    EXPECT_EQ(fs::file_size(absent), 0u);

    const FailureDetail kept = DetailOf(source, source, 10, c.resize);
    EXPECT_TRUE(kept.kept);
    EXPECT_EQ(kept.Message(), "Cannot replace file \"" + AbsoluteText(source) + "\". At " + std::to_string(c.resize) +
                                  " % it would have no pixels (" + c.size + "), so the original is kept");
    EXPECT_EQ(ReadFileBytes(source), before);
  }
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

TEST(CompressFile, SettingsOutOfRangeAreRefused) {
  TempFolder dir;
  const fs::path source = CopyFixture(dir, "photo_160x120.jpg");
  const fs::path destination = dir / "dest.jpg";
  // Covers the values just outside each end of both ranges, and one pair where both settings are
  // wrong.
  const std::pair<int, int> cases[] = {{-1, 100}, {101, 100}, {10, 101}, {10, -1}, {1000, 1000}};
  for (auto [ratio, resize] : cases) {
    EXPECT_NE(ErrorOf(source, destination, ratio, resize).find("is not between 0 and 100"), std::string::npos)
        << ratio << ", " << resize;
    EXPECT_FALSE(fs::exists(destination));
  }
}

}  // namespace

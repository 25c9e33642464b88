#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <memory>

#include <string>
#include <vector>

#include "ErrorCodesTestSupport.h"
#include "fileio/ErrorText.h"
#include "fileio/PathText.h"
#include "imaging/Imaging.h"
#include "imaging/MetadataCodec.h"
#include "PipelineTestSupport.h"
#include "PlatformTestSupport.h"

namespace {

using namespace pipeline_test;

// What CompressFile must write for a source without metadata: the codec's
// own encoding of the decoded (and, below 100 %, stretched) pixels.
JpegBytes ExpectedBytes(const fs::path& source, int ratio, int resize) {
  bool progressive = false;
  Bitmap picture = DecodeJpegFile(source, &progressive);
  if (resize < 100) {
    Bitmap scaled(ScaledLength(picture.width, resize), ScaledLength(picture.height, resize));
    StretchBitmap(scaled, picture);
    picture = std::move(scaled);
  }
  return EncodeJpeg(picture, QualityFromRatio(ratio), progressive);
}

// Number of components in the frame header, or -1.
int FrameComponents(const std::vector<uint8_t>& jpeg) {
  size_t i = 2;
  while (i + 9 < jpeg.size() && jpeg[i] == 0xFF) {
    const uint8_t marker = jpeg[i + 1];
    const size_t length = size_t(jpeg[i + 2]) << 8 | jpeg[i + 3];
    if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) return jpeg[i + 9];
    i += 2 + length;
  }
  return -1;
}

std::string ErrorOf(const fs::path& source, const fs::path& destination, int ratio, int resize) {
  try {
    CompressFile(source, destination, ratio, resize);
  } catch (const ImagingError& e) {
    return e.what();
  }
  return "(no error)";
}

fs::path CopyFixture(const TempFolder& dir, const std::string& name, const std::string& as = "") {
  const fs::path target = dir / (as.empty() ? name : as);
  fs::copy_file(Fixture(name), target);
  return target;
}

const std::vector<uint8_t> kOldBytes = {'o', 'l', 'd', ' ', 'p', 'h', 'o', 't', 'o'};

// ------------------------------------------------------------ successful runs

struct SizeCase {
  int ratio, resize;
  int32_t width, height;
};

TEST(CompressFile, WritesTheCodecsBytesAtEveryRatioAndSize) {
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
    bool progressive = false;
    const Bitmap back = DecodeJpegFile(destination, &progressive);
    EXPECT_TRUE(progressive) << resize << " %";
    EXPECT_EQ(back.width, 320 * resize / 100);
    EXPECT_EQ(ReadFileBytes(destination), ExpectedBytes(source, 30, resize)) << resize << " %";
  }
}

TEST(CompressFile, GrayscaleSourceGivesThreeComponents) {
  TempFolder dir;
  const fs::path source = CopyFixture(dir, "gray_320x240.jpg");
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

TEST(CompressFile, ReplacesAnExistingDestinationWhole) {
  TempFolder dir;
  const fs::path source = CopyFixture(dir, "photo_160x120.jpg");
  fs::create_directory(dir / "out");
  const fs::path destination = dir / "out" / "photo_160x120.jpg";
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
  const fs::path source = dir.path() / fs::u8path("照片") / fs::u8path("사진 \xf0\x9f\x98\x80 01.JPG");
  fs::copy_file(Fixture("photo_160x120.jpg"), source);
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
  ASSERT_FALSE(sourceProfile.iccProfile.empty());

  for (int resize : {100, 50}) {
    SCOPED_TRACE(std::to_string(resize) + " %");
    CompressFile(oriented, dir / "o.jpg", 20, resize);
    CompressFile(profiled, dir / "p.jpg", 20, resize);
    JpegMetadata o, p;
    const Bitmap ob = DecodeJpegFileWithMetadata(dir / "o.jpg", &progressive, &o);
    DecodeJpegFileWithMetadata(dir / "p.jpg", &progressive, &p);
    EXPECT_EQ(o.orientation, 6);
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
    WriteFileBytes(destination, kOldBytes);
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

TEST(CompressFile, MissingOutputFolderNamesTheDestination) {
  TempFolder dir;
  const fs::path source = CopyFixture(dir, "photo_160x120.jpg");
  const fs::path destination = dir / "gone" / "photo_160x120.jpg";
  for (int resize : {100, 50})
    EXPECT_EQ(ErrorOf(source, destination, 10, resize),
              "Cannot create file \"" + destination.string() + "\". The folder \"" + destination.parent_path().string() +
                  "\" does not exist");
  EXPECT_FALSE(fs::exists(dir / "gone"));
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

// A destination that is no regular file (here a FIFO, Windows the NUL
// device) is refused with the reason, and stays what it was.
TEST(CompressFile, ADestinationThatIsNoFileIsRefused) {
  TempFolder dir;
  const fs::path source = CopyFixture(dir, "photo_160x120.jpg");
  const zur_test::SpecialFiles special(dir.path(), "fifo.jpg");
  for (const auto& entry : special.entries()) {
    // Never a system's device file: as root a fault would replace it.
    if (entry.path.native().find(fs::path("/dev/").native()) == 0) continue;
    SCOPED_TRACE(entry.kind);
    EXPECT_EQ(ErrorOf(source, entry.path, 10, 100),
              "Cannot create file \"" + AbsoluteText(entry.path) + "\". Not a regular file");
  }
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

TEST(CompressFile, RelativeDestinationIsNamedAbsolute) {
  TempFolder dir;
  const fs::path source = CopyFixture(dir, "photo_160x120.jpg");
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  const std::string message = ErrorOf(source, fs::path("gone") / "a.jpg", 10, 100);
  fs::current_path(previous);
  const fs::path absolute = fs::canonical(dir.path()) / "gone" / "a.jpg";
  EXPECT_EQ(message, "Cannot create file \"" + absolute.string() + "\". The folder \"" +
                         absolute.parent_path().string() + "\" does not exist");
}

TEST(CompressFile, DestinationThatIsAFolderIsRefused) {
  TempFolder dir;
  const fs::path source = CopyFixture(dir, "photo_160x120.jpg");
  fs::create_directory(dir / "out.jpg");
  EXPECT_EQ(ErrorOf(source, dir / "out.jpg", 10, 100),
            "Cannot create file \"" + (dir / "out.jpg").string() + "\". " + SystemErrorText(zur_test::kIsFolderCode));
  EXPECT_TRUE(fs::is_directory(dir / "out.jpg"));
}

TEST(CompressFile, ReadOnlyDestinationIsRefusedAndKept) {
  TempFolder dir;
  const fs::path source = CopyFixture(dir, "photo_160x120.jpg");
  const fs::path destination = dir / "dest.jpg";
  WriteFileBytes(destination, kOldBytes);
  auto denied = std::make_unique<zur_test::DeniedAccess>(destination, zur_test::Denial::Write);
  if (!denied->ok()) GTEST_SKIP() << "running as root on a file system without the immutable attribute";
  const std::string reason = denied->reason();
  EXPECT_EQ(ErrorOf(source, destination, 10, 100), "Cannot create file \"" + destination.string() + "\". " + reason);
  denied.reset();
  EXPECT_EQ(ReadFileBytes(destination), kOldBytes);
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
    const zur_test::FileSizeLimit limit(4096);
    if (!limit.ok()) GTEST_SKIP() << "this system has no file size limit per process";
    reason = limit.reason();
    message = ErrorOf(photo, photo, 0, 100);
  }
  EXPECT_EQ(message, "Cannot write file \"" + photo.string() + "\". " + reason);
  EXPECT_EQ(ReadFileBytes(photo), before);
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

struct ZeroCase {
  int32_t width, height;
  int resize;
  std::string size;
};

TEST(CompressFile, TargetWithoutPixelsFailsAndTouchesNothing) {
  TempFolder dir;
  const ZeroCase cases[] = {{160, 120, 0, "0 x 0"}, {10, 10, 5, "0 x 0"}, {1, 3, 50, "0 x 2"}, {30, 10, 5, "2 x 0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    const fs::path source = dir / ("src" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".jpg");
    WriteFileBytes(source, EncodeJpeg(Bitmap(c.width, c.height), 90, false));
    const auto before = ReadFileBytes(source);
    const fs::path existing = dir / "existing.jpg", absent = dir / "absent.jpg";
    WriteFileBytes(existing, kOldBytes);
    const std::string expected = "Cannot scale \"" + source.string() + "\" to " + c.size + " pixels";
    EXPECT_EQ(ErrorOf(source, existing, 10, c.resize), expected);
    EXPECT_EQ(ErrorOf(source, absent, 10, c.resize), expected);
    EXPECT_EQ(ErrorOf(source, source, 10, c.resize), expected);
    EXPECT_EQ(ReadFileBytes(existing), kOldBytes);
    EXPECT_FALSE(fs::exists(absent));
    EXPECT_EQ(ReadFileBytes(source), before);
  }
  EXPECT_TRUE(Leftovers(dir.path()).empty());
}

TEST(CompressFile, SettingsOutOfRangeAreRefused) {
  TempFolder dir;
  const fs::path source = CopyFixture(dir, "photo_160x120.jpg");
  const fs::path destination = dir / "dest.jpg";
  const std::pair<int, int> cases[] = {{-1, 100}, {101, 100}, {10, 101}, {10, -1}, {1000, 1000}};
  for (auto [ratio, resize] : cases) {
    EXPECT_NE(ErrorOf(source, destination, ratio, resize).find("is not between 0 and 100"), std::string::npos)
        << ratio << ", " << resize;
    EXPECT_FALSE(fs::exists(destination));
  }
}

}  // namespace

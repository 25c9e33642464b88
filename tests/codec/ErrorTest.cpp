// Failure messages of the codec and its file operations.
#include "CodecTestSupport.h"

#include "ErrorCodesTestSupport.h"
#include "PlatformTestSupport.h"
#include "fileio/ErrorText.h"
#include "imaging/MetadataCodec.h"

#include <cstring>
#include <sys/stat.h>

using namespace codectest;

TEST(CodecErrors, BadDataGivesLibjpegMessageCode) {
  const JpegBytes photo = ReadFileBytes(Fixture("photo_160x120.jpg"));
  struct Case {
    const char* name;
    JpegBytes bytes;
    std::string message;
  };
  const Case cases[] = {
      {"no bytes", {}, "JPEG error #42"},
      {"text", ReadFileBytes(Fixture("notjpeg.jpg")), "JPEG error #53"},
      {"PNG", ReadFileBytes(Fixture("png.jpg")), "JPEG error #53"},
      {"SOI only", {0xFF, 0xD8}, ""},
      {"cut in header", JpegBytes(photo.begin(), photo.begin() + 100), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = ErrorOf([&] { DecodeJpegBytes(c.bytes); });
    if (!c.message.empty())
      EXPECT_EQ(message, c.message);
    else
      EXPECT_EQ(message.rfind("JPEG error #", 0), 0u) << message;
  }
  // Encoding nothing and decoding that nothing.
  EXPECT_EQ(ErrorOf([] { DecodeJpegBytes(EncodeJpeg(Bitmap(), 50, false)); }), "JPEG error #42");
}

TEST(CodecErrors, FileDecodeMessages) {
  TempFolder dir;
  bool progressive = true;
  EXPECT_EQ(ErrorOf([&] { DecodeJpegFile(Fixture("empty.jpg"), &progressive); }), "JPEG error #42");
  EXPECT_FALSE(progressive);
  EXPECT_EQ(ErrorOf([] { DecodeJpegFile(Fixture("notjpeg.jpg")); }), "JPEG error #53");
  EXPECT_EQ(ErrorOf([] { DecodeJpegFile(Fixture("png.jpg")); }), "JPEG error #53");

  const fs::path missing = dir / "missing.jpg";
  EXPECT_EQ(ErrorOf([&] { DecodeJpegFile(missing); }),
            "Cannot open file \"" + missing.string() + "\". " + SystemErrorText(zur_test::kNoSuchFileCode));
  EXPECT_EQ(ErrorOf([&] { DecodeJpegFile(dir.path()); }),
            "Cannot open file \"" + dir.path().string() + "\". " + SystemErrorText(zur_test::kIsFolderCode));

  // A relative path is shown absolute.
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  const std::string relative = ErrorOf([] { DecodeJpegFile("nope.jpg"); });
  fs::current_path(previous);
  EXPECT_EQ(relative, "Cannot open file \"" + (fs::canonical(dir.path()) / "nope.jpg").string() + "\". " +
                          SystemErrorText(zur_test::kNoSuchFileCode));
}

// The errors carry their parts as data, and the parts make the message.
TEST(CodecErrors, ErrorsCarryTheirCodeOrFileAsData) {
  TempFolder dir;
  const fs::path missing = dir / "missing.jpg";
  struct Case {
    const char* name;
    std::function<void()> call;
    FailureDetail detail;
  };
  const Case cases[] = {
      {"empty", [] { DecodeJpegFile(Fixture("empty.jpg")); }, {42, "", "", ""}},
      {"not a JPEG", [] { DecodeJpegBytes(ReadFileBytes(Fixture("notjpeg.jpg"))); }, {53, "", "", ""}},
      {"missing", [&] { DecodeJpegFile(missing); },
       {0, "Cannot open file", AbsoluteText(missing), SystemErrorText(zur_test::kNoSuchFileCode)}},
      {"missing folder", [&] { WriteJpegFile(dir / "no" / "x.jpg", {1, 2}); },
       {0, "Cannot create file", AbsoluteText(dir / "no" / "x.jpg"),
        "The folder \"" + AbsoluteText(dir / "no") + "\" does not exist"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      c.call();
      ADD_FAILURE() << "no error";
    } catch (const ImagingError& e) {
      EXPECT_EQ(e.detail().jpegCode, c.detail.jpegCode);
      EXPECT_EQ(e.detail().action, c.detail.action);
      EXPECT_EQ(e.detail().path, c.detail.path);
      EXPECT_EQ(e.detail().reason, c.detail.reason);
      EXPECT_FALSE(e.detail().kept);
      EXPECT_EQ(e.what(), c.detail.Message());
    }
  }
  // A message of its own has no parts.
  try {
    DecodeJpegBytes(PatchFrameSize(ReadFileBytes(Fixture("photo_160x120.jpg")), 65500, 65500));
  } catch (const ImagingError& e) {
    EXPECT_EQ(e.detail().jpegCode, 0);
    EXPECT_TRUE(e.detail().action.empty());
  }
}

// A FIFO, a device or a folder named like a photo is refused at once:
// opening a FIFO without a writer, or reading a device, would block or never
// end. Each call runs in a child with a time limit, so a fault fails the test
// instead of hanging it.
TEST(CodecErrors, AnythingButARegularFileIsRefusedAtOnce) {
  TempFolder dir;
  const zur_test::SpecialFiles special(dir.path(), "x.jpg");
  const fs::path folder = dir.Sub("folder.jpg");
  const fs::path destination = dir / "out.jpg";
  const std::string notRegular = "Not a regular file";
  struct Case {
    const char* name;
    fs::path path;
    std::string reason;
  };
  std::vector<Case> cases = {{"folder", folder, SystemErrorText(zur_test::kIsFolderCode)}};
  for (const auto& entry : special.entries()) cases.push_back({entry.kind.c_str(), entry.path, notRegular});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string expected = "Cannot open file \"" + c.path.string() + "\". " + c.reason;
    // Compared in the child: on Windows it runs the test again, in its own
    // temporary folder, so the paths are its own.
    const auto asExpected = [&](const std::string& message) { return message == expected ? "as expected" : message; };
    const std::function<std::string()> calls[] = {
        [&] { return asExpected(ErrorOf([&] { DecodeJpegFile(c.path); })); },
        [&] {
          JpegMetadata metadata;
          return asExpected(ErrorOf([&] { DecodeJpegFileWithMetadata(c.path, nullptr, &metadata); }));
        },
        [&] { return asExpected(ErrorOf([&] { CompressFile(c.path, destination, 25, 100); })); },
        [&] { return asExpected(ErrorOf([&] { CompressFile(c.path, destination, 25, 50); })); },
    };
    for (const auto& call : calls)
      EXPECT_EQ(zur_test::FinishesWithin(10, call).value_or("did not finish"), "as expected") << expected;
  }
  EXPECT_FALSE(fs::exists(destination));
  for (const auto& entry : special.entries()) EXPECT_FALSE(fs::is_regular_file(entry.path)) << entry.kind;
}

TEST(WriteJpegFile, ReplacesTheWholeFileThroughATemporary) {
  TempFolder dir;
  const fs::path file = dir / "out.jpg";
  const JpegBytes bytes = ReadFileBytes(Fixture("photo_160x120.jpg"));
  WriteJpegFile(file, bytes);
  EXPECT_EQ(ReadFileBytes(file), bytes);
  WriteJpegFile(file, JpegBytes{1, 2, 3});  // a longer file is replaced, not merged
  EXPECT_EQ(ReadFileBytes(file), (JpegBytes{1, 2, 3}));
  WriteJpegFile(file, {});
  EXPECT_EQ(fs::file_size(file), 0u);
  EXPECT_TRUE(zur_test::Leftovers(dir.path()).empty());
  // A new file under the name, not the old one rewritten: another name of
  // the old file keeps its bytes.
  std::error_code ec;
  fs::create_hard_link(file, dir / "other.jpg", ec);
  if (ec) GTEST_SKIP() << "no hard links here: " << ec.message();
  WriteJpegFile(file, bytes);
  EXPECT_EQ(ReadFileBytes(file), bytes);
  EXPECT_EQ(fs::file_size(dir / "other.jpg"), 0u);
}

// The full disk and the other failures of the replacement itself are
// injected in the tests of ReplaceFileAtomically and the hardening run.
TEST(WriteJpegFile, Failures) {
  TempFolder dir;
  const fs::path noFolder = dir / "none" / "out.jpg";
  EXPECT_EQ(ErrorOf([&] { WriteJpegFile(noFolder, {1}); }),
            "Cannot create file \"" + noFolder.string() + "\". The folder \"" + noFolder.parent_path().string() +
                "\" does not exist");
  EXPECT_EQ(ErrorOf([&] { WriteJpegFile(dir.path(), {1}); }),
            "Cannot create file \"" + dir.path().string() + "\". " + SystemErrorText(zur_test::kIsFolderCode));
  EXPECT_TRUE(fs::is_directory(dir.path()));
  EXPECT_TRUE(zur_test::Leftovers(dir.path()).empty());
}

TEST(Bitmap, SizeAndEmptiness) {
  const Bitmap b(5, 3);
  EXPECT_EQ(b.pixels.size(), 45u);
  EXPECT_FALSE(b.empty());
  EXPECT_TRUE(Bitmap(0, 3).empty());
  EXPECT_TRUE(Bitmap(3, 0).pixels.empty());
  EXPECT_TRUE(Bitmap(-2, 3).pixels.empty());
}

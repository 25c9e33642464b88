// The crash-safe replacement on every platform: whole files, names up to
// the folder's limit, the temporary's name, and failures that leave
// everything as it was. FileioPlatform_<platform>.cpp holds what a file
// keeps across a replacement there (modes, attributes).
#include <gtest/gtest.h>

#include <string>

#include "ErrorCodesTestSupport.h"
#include "FileioPlatform.h"
#include "PlatformTestSupport.h"
#include "TestSupport.h"
#include "fileio/AtomicFile.h"
#include "fileio/ErrorText.h"

using namespace fileio_test;
using zur_test::NamesIn;
using zur_test::ReadFileString;
using zur_test::TempFolder;
using zur_test::WriteFileBytes;

namespace {

// The photo's modification time when it is read, in seconds since 1970.
constexpr std::int64_t kReadTime = 1'600'000'000;

void Replace(const fs::path& target, const std::string& bytes) {
  ReplaceFileAtomically(target, bytes.data(), bytes.size());
}

}  // namespace

TEST(AtomicFile, CreatesAndReplacesWholeFiles) {
  TempFolder dir;
  const fs::path file = dir.path() / "a.jpg";
  Replace(file, "first");
  EXPECT_EQ(ReadFileString(file), "first");
  Replace(file, "2");
  EXPECT_EQ(ReadFileString(file), "2");
  Replace(file, "");
  EXPECT_EQ(ReadFileString(file), "");
  EXPECT_EQ(NamesIn(dir.path()).size(), 1u) << "no temporary left beside the file";
}

// The temporary is "." + name + marker + 6 characters: names up to the
// folder's limit (255 bytes on Linux, 255 UTF-16 units on Windows) fit
// because the copied part is cut.
TEST(AtomicFile, NamesUpToTheFolderLimitCanBeWritten) {
  TempFolder dir;
  const std::size_t limit = NameMax(dir.path());
  ASSERT_GE(limit, 255u);
  std::string chinese;
  while (chinese.size() + 3 <= 251) chinese += "\xe7\x85\xa7";  // 照, three bytes each
  std::string emoji;  // four bytes, two UTF-16 units each
  while (emoji.size() + 4 <= 250) emoji += "\xf0\x9f\x98\x80";
  for (const std::string& name : {std::string(240, 'a') + ".jpg", std::string(241, 'b'), std::string(251, 'c') + ".jpg",
                                  chinese + ".jpg", emoji + ".jpg", std::string(limit - 4, 'd') + ".JPG"}) {
    SCOPED_TRACE(name.size());
    const fs::path file = dir.path() / P(name);
    Replace(file, "first");
    Replace(file, "second");
    EXPECT_EQ(ReadFileString(file), "second");
  }
  for (const std::string& name : NamesIn(dir.path())) EXPECT_EQ(name.find(kTempMarker), std::string::npos) << name;
  EXPECT_EQ(NamesIn(dir.path()).size(), 6u);
}

TEST(AtomicFile, TemporaryPrefixKeepsDotAndMarkerWithinTheLimit) {
  const std::string marker = kTempMarker;
  struct Case {
    std::string name;
    size_t limit;
    std::string prefix;
  };
  const std::string long255(255, 'x');
  for (const Case& c : {Case{"a.jpg", 255, ".a.jpg" + marker},
                        Case{std::string(240, 'y'), 255, "." + std::string(240, 'y') + marker},
                        Case{std::string(241, 'y'), 255, "." + std::string(240, 'y') + marker},
                        Case{long255, 255, "." + std::string(240, 'x') + marker},
                        // Bytes, not characters: a UTF-8 sequence may be cut.
                        Case{"\xe7\x85\xa7\xe7\x85\xa7", 19, ".\xe7\x85\xa7\xe7" + marker},
                        Case{"abc", 15, "." + marker}}) {
    const std::string prefix = TemporaryPrefix(c.name, c.limit);
    EXPECT_EQ(prefix, c.prefix) << c.name.size() << " bytes, limit " << c.limit;
    EXPECT_LE(prefix.size() + kTempRandomLength, c.limit);
  }

  // Windows names: within the limit both in UTF-16 units and in UTF-8
  // bytes, with a surrogate pair kept whole.
  const std::wstring wideMarker(marker.begin(), marker.end());
  struct WideCase {
    std::wstring name;
    size_t limit;
    std::wstring prefix;
  };
  for (const WideCase& c : {WideCase{L"a.jpg", 255, L".a.jpg" + wideMarker},
                            WideCase{std::wstring(241, L'y'), 255, L"." + std::wstring(240, L'y') + wideMarker},
                            // 照片: one unit but three bytes each.
                            WideCase{L"\x7167\x7247", 18, L".\x7167" + wideMarker},
                            WideCase{std::wstring(100, L'\x7167'), 255, L"." + std::wstring(80, L'\x7167') + wideMarker},
                            // 😀 is D83D DE00: two units, four bytes.
                            WideCase{L"a\xD83D\xDE00", 19, L".a" + wideMarker},
                            WideCase{L"a\xD83D\xDE00", 20, L".a\xD83D\xDE00" + wideMarker}}) {
    const std::wstring prefix = TemporaryPrefix(std::wstring_view(c.name), c.limit);
    EXPECT_EQ(prefix, c.prefix) << c.name.size() << " units, limit " << c.limit;
    EXPECT_LE(prefix.size() + kTempRandomLength, c.limit);
  }
}

// Every destination a write must refuse (RefusedDestinations) is refused
// before anything is created, with its reason, and left as it was.
TEST(AtomicFile, RefusedDestinationsAreLeftAsTheyWere) {
  TempFolder dir;
  const zur_test::RefusedDestinations refused(dir.path());
  const zur_test::WorkingFolder working(dir.path());
  const std::vector<std::string> names = NamesIn(dir.path());
  for (const auto& d : refused.entries()) {
    SCOPED_TRACE(d.what);
    const std::string before = zur_test::RefusedDestinations::StateOf(d.absolute);
    try {
      Replace(d.path, "new");
      ADD_FAILURE() << "replaced";
    } catch (const AtomicWriteError& e) {
      EXPECT_EQ(e.stage, AtomicWriteError::Create);
      EXPECT_EQ(e.reason, d.reason);
    }
    EXPECT_EQ(zur_test::RefusedDestinations::StateOf(d.absolute), before);
  }
  EXPECT_EQ(NamesIn(dir.path()), names) << "nothing made, no temporary left";
}

TEST(AtomicFile, SystemErrorTextHasNoTrailingPunctuation) {
  for (const int code : {zur_test::kNoSuchFileCode, zur_test::kNoSuchFolderCode, zur_test::kAccessDeniedCode}) {
    const std::string text = SystemErrorText(code);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(TrimmedReason(text), text) << code;
  }
  struct Case {
    std::string text, trimmed;
  };
  for (const Case& c : {Case{"No such file or directory", "No such file or directory"},
                        Case{"The system cannot find the file specified.\r\n", "The system cannot find the file specified"},
                        // Chinese Windows ends its texts with "。".
                        Case{"\xe7\xb3\xbb\xe7\xbb\x9f\xe6\x89\xbe\xe4\xb8\x8d\xe5\x88\xb0\xe6\x8c\x87\xe5\xae\x9a\xe7\x9a\x84"
                             "\xe6\x96\x87\xe4\xbb\xb6\xe3\x80\x82\r\n",
                             "\xe7\xb3\xbb\xe7\xbb\x9f\xe6\x89\xbe\xe4\xb8\x8d\xe5\x88\xb0\xe6\x8c\x87\xe5\xae\x9a\xe7\x9a\x84"
                             "\xe6\x96\x87\xe4\xbb\xb6"},
                        Case{" . \n", ""}})
    EXPECT_EQ(TrimmedReason(c.text), c.trimmed);
}

// With the source it was made from, a replacement goes ahead only while the
// target is still the file that was read: another program's new photo, an
// edit or a deletion meanwhile is left as it is.
TEST(AtomicFile, ReplacesTheSourceOnlyWhileItIsTheFileThatWasRead) {
  struct Case {
    const char* what;
    void (*meanwhile)(const fs::path& photo);
    bool inPlace;
    bool replaced;
  };
  const Case cases[] = {
      {"unchanged", [](const fs::path&) {}, true, true},
      {"replaced by another file",
       [](const fs::path& photo) {
         WriteFileBytes(photo.parent_path() / "new.jpg", "another photo");
         fs::rename(photo.parent_path() / "new.jpg", photo);
       },
       true, false},
      {"deleted", [](const fs::path& photo) { fs::remove(photo); }, true, false},
      {"rewritten longer", [](const fs::path& photo) { WriteFileBytes(photo, "the original, edited"); }, true, false},
      {"rewritten, same size, new time",
       [](const fs::path& photo) {
         WriteFileBytes(photo, "THE ORIGINAL");
         SetModified(photo, 1'000'000'000);
       },
       true, false},
      // A metadata editor that keeps the file's dates: the same size, bytes
      // changed, the modification time set back to what it was.
      {"edited in place, time set back",
       [](const fs::path& photo) {
         WriteFileBytes(photo, "the ORIGINAL");
         SetModified(photo, kReadTime);
       },
       true, false},
      // Into another folder the source's fate does not matter.
      {"another folder, source replaced",
       [](const fs::path& photo) {
         WriteFileBytes(photo.parent_path() / "new.jpg", "another photo");
         fs::rename(photo.parent_path() / "new.jpg", photo);
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder dir;
    const fs::path photo = dir / "IMG_01.jpg";
    WriteFileBytes(photo, "the original");
    SetModified(photo, kReadTime);
    fs::create_directory(dir / "out");
    const SourceFile read{photo, File::OpenForReading(photo).Identity()};
    c.meanwhile(photo);
    const bool existed = fs::exists(photo);
    const std::string before = existed ? ReadFileString(photo) : "";
    // In place also through another spelling of the same folder.
    const fs::path target = c.inPlace ? dir.path() / "." / "IMG_01.jpg" : dir / "out" / "IMG_01.jpg";
    try {
      ReplaceFileAtomically(target, "recompressed", 12, &read);
      EXPECT_TRUE(c.replaced) << "replaced";
      EXPECT_EQ(ReadFileString(target), "recompressed");
    } catch (const AtomicWriteError& e) {
      EXPECT_FALSE(c.replaced) << e.what();
      EXPECT_EQ(e.stage, AtomicWriteError::Changed);
      EXPECT_EQ(e.reason, "It changed while it was being recompressed");
    }
    if (c.inPlace && !c.replaced) {
      EXPECT_EQ(fs::exists(photo), existed);
      if (existed) EXPECT_EQ(ReadFileString(photo), before);
    }
    EXPECT_TRUE(zur_test::Leftovers(dir.path()).empty());
    EXPECT_TRUE(zur_test::Leftovers(dir / "out").empty());
  }
}

// A temporary whose writer is gone (killed, or the machine went down) is
// removed by the next write into its folder; one that a live writer holds
// is not, nor anything that only looks like a temporary: a name that is not
// a temporary's, or a user's own file of a temporary's name without the
// writer's mark. The folder is read once per program run, and again while a
// pass met one of ours still held.
TEST(AtomicFile, ALaterWriteRemovesOnlyTemporariesOfWritersThatAreGone) {
  TempFolder dir;
  ForgetCleanedFoldersForTests();
  const std::string stale = ".IMG_01.jpg.zurtmp-Ab3xYz", live = ".IMG_02.jpg.zurtmp-Q1w2E3";
  const std::vector<std::string> lookalikes = {".IMG_03.jpg.zurtmp-short", "IMG_04.jpg.zurtmp-ABCDEF",
                                               ".IMG_05.jpg.zurtmp-ABC-EF", ".zurtmp-ABCDEF",
                                               ".IMG_06.jpg.zurtmp-Mine01"};
  for (const std::string& name : lookalikes) WriteFileBytes(dir / name, "not ours");
  // What a writer killed inside Wine's create leaves: an empty file without
  // the mark, which Wine writes just after the file. Nothing proves it ours.
  const std::string cutCreate = ".IMG_07.jpg.zurtmp-Cut0AB";
  WriteFileBytes(dir / cutCreate, "");
  for (const std::string& name : {stale, live}) {
    WriteFileBytes(dir / name, "half a photo");
    zur_test::MarkAsWritersTemporary(dir / name);
  }
  {
    const std::shared_ptr<void> writer = HoldAsWriter(dir / live);
    Replace(dir / "IMG_09.jpg", "photo");
    EXPECT_FALSE(fs::exists(dir / stale));
    EXPECT_TRUE(fs::exists(dir / live)) << "a live writer's temporary was removed";
  }
  // The pass met one of ours still held: the next write looks again.
  Replace(dir / "IMG_09.jpg", "photo");
  EXPECT_FALSE(fs::exists(dir / live));
  // That one met none held: a batch does not read a large folder after
  // every photo.
  WriteFileBytes(dir / stale, "half a photo");
  zur_test::MarkAsWritersTemporary(dir / stale);
  Replace(dir / "IMG_09.jpg", "photo");
  EXPECT_TRUE(fs::exists(dir / stale));
  ForgetCleanedFoldersForTests();
  Replace(dir / "IMG_09.jpg", "photo");
  EXPECT_FALSE(fs::exists(dir / stale));
  for (const std::string& name : lookalikes) EXPECT_TRUE(fs::exists(dir / name)) << name;
  EXPECT_TRUE(fs::exists(dir / cutCreate));

  for (const std::string& name : {stale, live}) EXPECT_TRUE(IsTemporaryName(name)) << name;
  for (const std::string& name : {lookalikes[0], lookalikes[1], lookalikes[2], lookalikes[3]})
    EXPECT_FALSE(IsTemporaryName(name)) << name;
  EXPECT_TRUE(IsTemporaryName(std::wstring_view(L".a.jpg.zurtmp-Ab3xYz")));
  EXPECT_TRUE(IsTemporaryName(TemporaryPrefix("IMG_01.jpg", 255) + "Ab3xYz"));
}


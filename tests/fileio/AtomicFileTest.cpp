#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "TestSupport.h"
#include "fileio/AtomicFile.h"
#include "fileio/ErrorText.h"

namespace fs = std::filesystem;
using zur_test::NamesIn;
using zur_test::ReadFileString;
using zur_test::TempFolder;
using zur_test::WriteFileBytes;

namespace {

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

TEST(AtomicFile, KeepsTheModeOfTheReplacedFile) {
  TempFolder dir;
  const fs::path file = dir.path() / "a.jpg";
  WriteFileBytes(file, "old");
  ASSERT_EQ(chmod(file.c_str(), 0640), 0);
  Replace(file, "new");
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(AtomicFile, DropsTheSetIdBitsOfTheReplacedFile) {
  TempFolder dir;
  const fs::path file = dir.path() / "a.jpg";
  struct Case {
    mode_t before, after;
  };
  for (const Case c : {Case{06755, 0755}, Case{04700, 0700}, Case{02640, 0640}, Case{01644, 01644}}) {
    WriteFileBytes(file, "old");
    ASSERT_EQ(chmod(file.c_str(), c.before), 0);
    Replace(file, "new");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before;
  }
}

// The temporary is "." + name + marker + 6 characters: names up to the
// folder's limit (255 bytes here) fit because the copied part is cut.
TEST(AtomicFile, NamesUpToTheFolderLimitCanBeWritten) {
  TempFolder dir;
  const long limit = pathconf(dir.path().c_str(), _PC_NAME_MAX);
  ASSERT_GE(limit, 255);
  std::string chinese;
  while (chinese.size() + 3 <= 251) chinese += "\xe7\x85\xa7";  // 照, three bytes each
  for (const std::string& name : {std::string(240, 'a') + ".jpg", std::string(241, 'b'), std::string(251, 'c') + ".jpg",
                                  chinese + ".jpg", std::string(size_t(limit) - 4, 'd') + ".JPG"}) {
    SCOPED_TRACE(name.size());
    const fs::path file = dir.path() / name;
    Replace(file, "first");
    Replace(file, "second");
    EXPECT_EQ(ReadFileString(file), "second");
  }
  for (const std::string& name : NamesIn(dir.path())) EXPECT_EQ(name.find(kTempMarker), std::string::npos) << name;
  EXPECT_EQ(NamesIn(dir.path()).size(), 5u);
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
}

TEST(AtomicFile, FollowsASymbolicLink) {
  TempFolder dir;
  const fs::path real = dir.path() / "real.ini";
  const fs::path link = dir.path() / "Config.ini";
  WriteFileBytes(real, "old");
  fs::create_symlink(real, link);
  Replace(link, "new");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFileString(real), "new");
}

TEST(AtomicFile, FailuresLeaveEverythingAsItWas) {
  TempFolder dir;
  const fs::path missing = dir.path() / "no-such-folder" / "a.jpg";
  try {
    Replace(missing, "x");
    FAIL() << "a missing folder must fail";
  } catch (const AtomicWriteError& e) {
    EXPECT_EQ(e.stage, AtomicWriteError::Create);
    EXPECT_EQ(e.error, ENOENT);
  }

  const fs::path folder = dir.path() / "sub";
  fs::create_directory(folder);
  EXPECT_THROW(Replace(folder, "x"), AtomicWriteError) << "a folder is never replaced by a file";
  EXPECT_TRUE(fs::is_directory(folder));
  EXPECT_EQ(NamesIn(dir.path()).size(), 1u);
}

TEST(AtomicFile, SystemErrorTextHasNoTrailingPunctuation) {
  const std::string text = SystemErrorText(ENOENT);
  ASSERT_FALSE(text.empty());
  EXPECT_NE(text.back(), '.');
  EXPECT_NE(text.back(), '\n');
}

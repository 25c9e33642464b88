#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "TestSupport.h"
#include "fileio/AtomicFile.h"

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

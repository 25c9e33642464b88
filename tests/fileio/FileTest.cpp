// File, the one owner of an open file: how each kind of path opens, the
// read and write loops, and FileSizeOrZero. A platform's File
// implementation must pass these; FileioPlatform_<platform>.cpp adds the
// rows that only it has.
#include <gtest/gtest.h>

#include <string>

#include "FileioPlatform.h"
#include "PlatformTestSupport.h"
#include "TestSupport.h"
#include "fileio/File.h"

using namespace fileio_test;
using zur_test::ReadFileString;
using zur_test::TempFolder;
using zur_test::WriteFileBytes;

namespace {

// "ok" or the kind of FileError that OpenForReading raised, with a time
// limit: a FIFO or a pipe must not make the open wait.
std::string OpenOutcome(const fs::path& path) {
  return zur_test::FinishesWithin(10, [&]() -> std::string {
           try {
             File::OpenForReading(path);
             return "ok";
           } catch (const FileError& e) {
             switch (e.kind) {
               case FileError::NotFound: return "NotFound";
               case FileError::Exists: return "Exists";
               case FileError::IsFolder: return "IsFolder";
               case FileError::NotRegular: return "NotRegular: " + e.Reason();
               case FileError::Other: return "Other: " + e.Reason();
             }
           }
           return "?";
         })
      .value_or("did not finish");
}

}  // namespace

TEST(File, OpenForReadingTakesOnlyRegularFiles) {
  TempFolder dir;
  WriteFileBytes(dir / "photo.jpg", "bytes");
  fs::create_directory(dir / "folder");
  const zur_test::SpecialFiles special(dir.path(), "fifo.jpg");
  Keep keep;
  std::vector<OpenCase> cases = {{dir / "photo.jpg", "ok"},
                                 {dir / "missing.jpg", "NotFound"},
                                 {dir / "photo.jpg" / "x", "NotFound"},
                                 {dir / "no-folder" / "x.jpg", "NotFound"},
                                 {dir / "folder", "IsFolder"}};
  for (const auto& entry : special.entries()) cases.push_back({entry.path, "NotRegular: Not a regular file"});
  for (const OpenCase& c : PlatformOpenCases(dir.path(), keep)) cases.push_back(c);
  for (const OpenCase& c : cases) EXPECT_EQ(OpenOutcome(c.path), c.outcome) << c.path;
}

TEST(File, ReadsAndWritesWholeBuffers) {
  TempFolder dir;
  const std::string bytes(300000, 'z');
  {
    File file = File::CreateOrTruncate(dir / "a");
    file.WriteAll(bytes.data(), bytes.size());
    file.Close();
    EXPECT_FALSE(file.IsOpen());
  }
  File file = File::OpenForReading(dir / "a");
  EXPECT_EQ(file.Size(), bytes.size());
  std::string back(bytes.size() + 10, '\0');
  EXPECT_EQ(file.ReadUpTo(back.data(), back.size()), bytes.size()) << "the count stops at the end of the file";
  back.resize(bytes.size());
  EXPECT_EQ(back, bytes);
  file = File();

  // Truncation, and CreateNew refusing a name that is taken.
  File::CreateOrTruncate(dir / "a").Close();
  EXPECT_EQ(ReadFileString(dir / "a"), "");
  try {
    File::CreateNew(dir / "a");
    ADD_FAILURE() << "CreateNew took an existing name";
  } catch (const FileError& e) {
    EXPECT_EQ(e.kind, FileError::Exists);
  }
  File::CreateNew(dir / "b").Close();
  EXPECT_TRUE(fs::is_regular_file(dir / "b"));
}

TEST(File, CreateRefusesAFileThisUserMayNotWrite) {
  TempFolder dir;
  const fs::path file = dir / "locked.jpg";
  WriteFileBytes(file, "old");
  {
    const zur_test::DeniedAccess denied(file, zur_test::Denial::Write);
    ASSERT_TRUE(denied.ok());
    try {
      File::CreateOrTruncate(file);
      ADD_FAILURE() << "a read-only file was truncated";
    } catch (const FileError& e) {
      EXPECT_EQ(e.Reason(), denied.reason());
    }
  }
  EXPECT_EQ(ReadFileString(file), "old");
}

// The main window's size label: the size of a file opened as a photo is
// opened, 0 for anything that cannot be.
TEST(File, FileSizeOrZeroIsTheSizeOfWhatOpensAsAPhoto) {
  TempFolder dir;
  WriteFileBytes(dir / "photo.jpg", "12345");
  WriteFileBytes(dir / "empty.jpg", "");
  fs::create_directory(dir / "folder");
  Keep keep;
  std::vector<SizeCase> cases = {{dir / "photo.jpg", 5}, {dir / "empty.jpg", 0}, {dir / "missing.jpg", 0},
                                 {dir / "folder", 0}, {dir / "photo.jpg" / "x", 0}};
  for (const SizeCase& c : PlatformSizeCases(dir.path(), keep)) cases.push_back(c);
  for (const SizeCase& c : cases) {
    const auto size = zur_test::FinishesWithin(10, [&] { return std::to_string(FileSizeOrZero(c.path)); });
    EXPECT_EQ(size.value_or("did not finish"), std::to_string(c.size)) << c.path;
  }
}

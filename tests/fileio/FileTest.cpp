// File, the one owner of an open file: how each kind of path opens, and the
// read and write loops. A platform's File implementation must pass these.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "ProcessTestSupport.h"
#include "TestSupport.h"
#include "fileio/File.h"

namespace fs = std::filesystem;
using zur_test::ReadFileString;
using zur_test::TempFolder;
using zur_test::WriteFileBytes;

namespace {

// "ok" or the kind of FileError that OpenForReading raised, in a child with
// a time limit: a FIFO must not make the open wait.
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
               case FileError::Other: return "Other";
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
  ASSERT_EQ(::mkfifo((dir / "fifo.jpg").c_str(), 0600), 0);
  fs::create_symlink(dir / "photo.jpg", dir / "link.jpg");
  struct Case {
    fs::path path;
    std::string outcome;
  };
  for (const Case& c : {Case{dir / "photo.jpg", "ok"}, Case{dir / "link.jpg", "ok"},
                        Case{dir / "missing.jpg", "NotFound"}, Case{dir / "photo.jpg" / "x", "NotFound"},
                        Case{dir / "folder", "IsFolder"}, Case{dir / "fifo.jpg", "NotRegular: Not a regular file"},
                        Case{"/dev/null", "NotRegular: Not a regular file"}})
    EXPECT_EQ(OpenOutcome(c.path), c.outcome) << c.path;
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

  // Truncation, and CreateNew refusing a name that is taken.
  File::CreateOrTruncate(dir / "a").Close();
  EXPECT_EQ(ReadFileString(dir / "a"), "");
  try {
    File::CreateNew(dir / "a");
    ADD_FAILURE() << "CreateNew took an existing name";
  } catch (const FileError& e) {
    EXPECT_EQ(e.kind, FileError::Exists);
  }
  File fresh = File::CreateNew(dir / "b");
  struct stat st {};
  ASSERT_EQ(::stat((dir / "b").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

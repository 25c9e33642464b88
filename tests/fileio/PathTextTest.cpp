// Paths as texts: the stored bytes, the trailing-separator rule, the
// file-name part, and the folder listing that hands out the exact names.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <sys/stat.h>

#include "TestSupport.h"
#include "fileio/FolderList.h"
#include "fileio/PathText.h"

namespace fs = std::filesystem;
using zur_test::ReadFileString;
using zur_test::TempFolder;
using zur_test::WriteFileBytes;

namespace {

// "照片 01.jpg" in GBK, as zips and USB sticks from Windows name it: not UTF-8.
const std::string kGbkName = "\xd5\xd5\xc6\xac 01.jpg";

TEST(StoredText, KeepsThePathsOwnBytesBothWays) {
  for (const std::string text : {std::string("/opt/zur/"), std::string("/home/用户/照片/"), "/mnt/" + kGbkName,
                                 std::string("")}) {
    EXPECT_EQ(StoredText(fs::path(text)), text);
    EXPECT_EQ(PathFromStored(text).native(), text);
  }
}

TEST(TrailingSeparator, IsAddedOnlyWhenMissing) {
  struct Case {
    const char* folder;
    const char* with;     // WithTrailingSeparator
    const char* without;  // WithoutTrailingSeparator
  };
  const Case cases[] = {
      {"/photos/small", "/photos/small/", "/photos/small"},
      {"/photos/small/", "/photos/small/", "/photos/small"},
      {"/photos/small//", "/photos/small//", "/photos/small"},
      // The root keeps its single separator either way.
      {"/", "/", "/"},
      // No folder stays no folder, so an appended name stays a bare name.
      {"", "", ""},
      {"relative", "relative/", "relative"},
      {"/home/用户/照片", "/home/用户/照片/", "/home/用户/照片"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WithTrailingSeparator(c.folder).native(), c.with) << c.folder;
    EXPECT_EQ(WithoutTrailingSeparator(c.folder).native(), c.without) << c.folder;
  }
  const std::string gbk = "/mnt/" + kGbkName;
  EXPECT_EQ(WithTrailingSeparator(gbk).native(), gbk + "/");
}

TEST(FileNamePart, IsWhatFollowsTheLastSeparator) {
  struct Case {
    std::string source, name;
  };
  const Case cases[] = {
      {"/photos/IMG_01.JPG", "IMG_01.JPG"},
      {"IMG_01.JPG", "IMG_01.JPG"},
      {"a/b/c.JPG", "c.JPG"},
      {"/照片/图片 1.jpeg", "图片 1.jpeg"},
      {"/mnt/" + kGbkName, kGbkName},
      // POSIX file names may hold ":" and "\": they belong to the name.
      {"/x/a:b\\c.jpg", "a:b\\c.jpg"},
      {"/photos/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FileNamePart(c.source).native(), c.name) << c.source;
  EXPECT_EQ(AppendName("/out", "IMG.JPG").native(), "/outIMG.JPG");  // texts only, no separator
}

TEST(FolderList, HandsOutEachNameWithItsOwnBytes) {
  TempFolder dir;
  WriteFileBytes(dir / kGbkName, "12345");
  WriteFileBytes(dir / "a.jpg", "");
  WriteFileBytes(dir / ".hidden.jpg", "");
  fs::create_directory(dir / "sub");
  fs::create_directory(dir / ".hidden");
  fs::create_directory_symlink(dir / "sub", dir / "link");

  std::vector<FolderItem> items;
  ASSERT_TRUE(ListFolder(dir.path(), false, items));
  std::vector<std::pair<std::string, bool>> seen;
  for (const FolderItem& item : items) seen.emplace_back(item.name.native(), item.isDir);
  std::sort(seen.begin(), seen.end());
  const std::vector<std::pair<std::string, bool>> all = {
      {"a.jpg", false}, {"link", true}, {"sub", true}, {kGbkName, false}};
  EXPECT_EQ(seen, all);

  ASSERT_TRUE(ListFolder(dir.path(), true, items));
  EXPECT_EQ(items.size(), 2u);
  EXPECT_TRUE(HasSubfolders(dir.path()));
  EXPECT_FALSE(HasSubfolders(dir / "sub"));

  // The listed name reaches the file: its real size, not a failed stat.
  EntryFacts facts;
  ASSERT_TRUE(ReadEntryFacts(dir.path(), kGbkName, facts));
  EXPECT_EQ(facts.size, 5);
  struct stat info {};
  ASSERT_EQ(::stat((dir.path() / kGbkName).c_str(), &info), 0);
  EXPECT_EQ(facts.modified, int64_t(info.st_mtime));
  EXPECT_FALSE(ReadEntryFacts(dir.path(), "missing", facts));
  ASSERT_TRUE(ReadEntryFacts(dir.path() / "", "link", facts));  // a link counts as its target

  EXPECT_FALSE(ListFolder(dir / "missing", false, items));
  EXPECT_TRUE(items.empty());
  EXPECT_FALSE(ListFolder(dir / "a.jpg", false, items));
}

TEST(FolderList, RenameNeverReplacesAnExistingEntry) {
  TempFolder dir;
  WriteFileBytes(dir / kGbkName, "old");
  WriteFileBytes(dir / "b.jpg", "b");
  EXPECT_FALSE(RenameEntry(dir / kGbkName, dir / "b.jpg"));
  EXPECT_EQ(ReadFileString(dir / "b.jpg"), "b");
  EXPECT_TRUE(RenameEntry(dir / kGbkName, dir / "照片.jpg"));
  EXPECT_EQ(ReadFileString(dir / "照片.jpg"), "old");
  EXPECT_FALSE(fs::exists(dir / kGbkName));
  EXPECT_FALSE(RenameEntry(dir / "missing", dir / "c.jpg"));
}

}  // namespace

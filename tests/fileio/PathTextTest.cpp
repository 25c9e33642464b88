// Paths as texts: the stored bytes, the trailing-separator rule, the
// file-name part, and the folder listing that hands out the exact names.
// The rows that depend on the system come from FileioPlatform_<platform>.cpp.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "FileioPlatform.h"
#include "TestSupport.h"
#include "fileio/FolderList.h"
#include "fileio/PathText.h"

using namespace fileio_test;
using zur_test::ReadFileString;
using zur_test::TempFolder;
using zur_test::WriteFileBytes;

namespace {

TEST(StoredText, IsTheSystemsCodePageBothWays) {
  for (const StoredCase& c : PlatformStoredCases()) {
    EXPECT_EQ(StoredText(c.path), c.stored) << MessageText(c.path);
    if (c.stored.find('?') == std::string::npos) EXPECT_EQ(PathFromStored(c.stored), c.path) << c.stored;
  }
  EXPECT_EQ(StoredText(fs::path()), "");
  EXPECT_TRUE(PathFromStored("").empty());
}

TEST(TrailingSeparator, IsAddedOnlyWhenMissing) {
  std::vector<SeparatorCase> cases = {
      // No folder stays no folder, so an appended name stays a bare name.
      {"", "", ""},
  };
  for (const SeparatorCase& c : PlatformSeparatorCases()) cases.push_back(c);
  for (const SeparatorCase& c : cases) {
    EXPECT_EQ(WithTrailingSeparator(P(c.folder)).native(), P(c.with).native()) << c.folder;
    EXPECT_EQ(WithoutTrailingSeparator(P(c.folder)).native(), P(c.without).native()) << c.folder;
  }
}

TEST(FileNamePart, IsWhatFollowsTheLastSeparator) {
  std::vector<NameCase> cases = {
      {"IMG_01.JPG", "IMG_01.JPG"},
      {"a/b/c.JPG", "c.JPG"},
      {"/照片/图片 1.jpeg", "图片 1.jpeg"},
      {"/photos/", ""},
  };
  for (const NameCase& c : PlatformNameCases()) cases.push_back(c);
  for (const NameCase& c : cases) EXPECT_EQ(FileNamePart(P(c.source)).native(), P(c.name).native()) << c.source;
  // Texts only: no separator is inserted.
  EXPECT_EQ(AppendName(P("out"), P("IMG.JPG")).native(), P("outIMG.JPG").native());
  EXPECT_EQ(AppendName(WithTrailingSeparator(P("out")), P("照片.JPG")).native(),
            (WithTrailingSeparator(P("out")).native() + P("照片.JPG").native()));
}

TEST(IsPhotoName, JpgOrJpegInAnyLetterCase) {
  const struct {
    const char* name;
    bool accepted;
  } cases[] = {
      {"a.jpg", true}, {"b.JPEG", true}, {"a.Jpeg", true}, {"c.png", false}, {"d.jpe", false},
      {"x.jpg.lnk", false}, {"jpg", false},
      {".jpg", true},  // hidden, but the rule itself looks at the extension only
      {"a.jpg.", false}, {"照片.JPG", true},
      // Only ASCII letters fold: a Turkish dotted capital I is no "I".
      {"a.jpİ", false},
      // The file-name part decides, not a dot in a folder's name.
      {"/photos.jpg/IMG_01", false}, {"/photos/IMG_01.JPG", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsPhotoName(P(c.name)), c.accepted) << c.name;
  // Each platform's exact names (GBK bytes, UTF-16 outside GBK) are photos.
  for (const fs::path& name : ExactNames()) EXPECT_TRUE(IsPhotoName(name)) << MessageText(name);
}

TEST(FolderList, HandsOutEachNameWithItsOwnUnits) {
  TempFolder dir;
  const std::vector<fs::path> exact = ExactNames();
  ASSERT_FALSE(exact.empty());
  WriteFileBytes(dir.path() / exact[0], "12345");
  for (std::size_t i = 1; i < exact.size(); ++i) WriteFileBytes(dir.path() / exact[i], "");
  WriteFileBytes(dir / "a.jpg", "");
  WriteFileBytes(dir / ".hidden.jpg", "");
  fs::create_directory(dir / "sub");
  fs::create_directory(dir / ".hidden");
  const std::vector<std::pair<std::string, bool>> platformEntries = MakePlatformEntries(dir.path());

  std::vector<FolderItem> items;
  ASSERT_TRUE(ListFolder(dir.path(), false, items));
  std::vector<std::pair<std::string, bool>> seen;
  for (const FolderItem& item : items) seen.emplace_back(item.name.u8string(), item.isDir);
  std::sort(seen.begin(), seen.end());
  std::vector<std::pair<std::string, bool>> all = {{"a.jpg", false}, {"sub", true}};
  for (const fs::path& name : exact) all.emplace_back(name.u8string(), false);
  for (const auto& entry : platformEntries) all.push_back(entry);
  std::sort(all.begin(), all.end());
  EXPECT_EQ(seen, all);

  ASSERT_TRUE(ListFolder(dir.path(), true, items));
  std::size_t folders = 1;
  for (const auto& entry : platformEntries) folders += entry.second;
  EXPECT_EQ(items.size(), folders);
  EXPECT_TRUE(HasSubfolders(dir.path()));
  EXPECT_FALSE(HasSubfolders(dir / "sub"));

  // The listed name reaches the file: its real size and time, not a failed
  // look-up.
  SetModified(dir.path() / exact[0], 1600000000);
  EntryFacts facts;
  ASSERT_TRUE(ReadEntryFacts(dir.path(), exact[0], facts));
  EXPECT_EQ(facts.size, 5);
  EXPECT_EQ(facts.modified, 1600000000);
  EXPECT_FALSE(ReadEntryFacts(dir.path(), "missing", facts));

  EXPECT_FALSE(ListFolder(dir / "missing", false, items));
  EXPECT_TRUE(items.empty());
  EXPECT_FALSE(ListFolder(dir / "a.jpg", false, items));
}

TEST(FolderList, RenameNeverReplacesAnExistingEntry) {
  TempFolder dir;
  const fs::path first = ExactNames()[0];
  WriteFileBytes(dir.path() / first, "old");
  WriteFileBytes(dir / "b.jpg", "b");
  EXPECT_FALSE(RenameEntry(dir.path() / first, dir / "b.jpg"));
  EXPECT_EQ(ReadFileString(dir / "b.jpg"), "b");
  for (const std::string& name : RefusedNewNames()) {
    EXPECT_FALSE(RenameEntry(dir.path() / first, dir.path() / P(name))) << name;
    EXPECT_TRUE(fs::exists(dir.path() / first)) << name;
  }
  EXPECT_TRUE(RenameEntry(dir.path() / first, dir.path() / P("照片.jpg")));
  EXPECT_EQ(ReadFileString(dir.path() / P("照片.jpg")), "old");
  EXPECT_FALSE(fs::exists(dir.path() / first));
  EXPECT_FALSE(RenameEntry(dir / "missing", dir / "c.jpg"));
}

}  // namespace

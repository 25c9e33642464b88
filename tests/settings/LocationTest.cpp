// Where the settings live: the file beside the executable until it cannot
// be written, then the per-user copy, which reads prefer once it exists.
// Every case works in its own temporary folder: the program folder "exe"
// and a per-user copy under "user".
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "PlatformTestSupport.h"
#include "SettingsPlatform.h"
#include "SettingsTestSupport.h"
#include "fileio/PathText.h"
#include "settings/Config.h"

namespace {

namespace fs = std::filesystem;
using namespace settings_test;

class Location : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(exe_);
    fs::create_directories(pictures_);
    SetUserFoldersForTests(dir_ / "unused", pictures_);
  }
  void TearDown() override { SetUserFoldersForTests({}, {}); }

  // What the program's start leaves in the settings: the two percentages.
  std::pair<int, int> Percentages() const { return {ReadCompressPre(location_), ReadResizePre(location_)}; }
  std::string Beside() const { return ReadFileString(location_.Beside()); }
  std::string PerUser() const { return ReadFileString(location_.perUser); }

  TempFolder dir_;
  fs::path exe_ = dir_ / "exe";
  fs::path pictures_ = dir_ / "Pictures";
  ConfigLocation location_{exe_, dir_ / "user" / "ZURAvozodoz" / "Config.ini"};
};

std::string FirstStart(const fs::path& outPath) {
  return "[ZurAvozodoz]\r\nOutPath=" + StoredText(outPath / "") + "\r\nCompressPre=75\r\nResizePre=100\r\n";
}

TEST_F(Location, WritableProgramFolderKeepsTheFileBesideTheExecutable) {
  BootstrapConfig(location_);
  EXPECT_BYTES_EQ(FirstStart(exe_), Beside());
  WriteBatchPercentages(location_, 30, 60);
  EXPECT_EQ(std::make_pair(30, 60), Percentages());
  EXPECT_FALSE(fs::exists(dir_ / "user"));
  EXPECT_EQ(location_.Beside(), ConfigFileInUse(location_));
}

// A program folder the user may not write (as root: immutable) moves the
// settings to the per-user copy, with the pictures folder as output folder.
TEST_F(Location, UnwritableProgramFolderGivesThePerUserCopyAndPictures) {
  {
    const zur_test::DeniedAccess denied(exe_, zur_test::Denial::CreateInFolder);
    if (!denied.ok()) GTEST_SKIP() << "this system has no folder that refuses new files";
    BootstrapConfig(location_);
    EXPECT_FALSE(fs::exists(location_.Beside()));
    EXPECT_BYTES_EQ(FirstStart(pictures_), PerUser());
    EXPECT_EQ(location_.perUser, ConfigFileInUse(location_));
    EXPECT_EQ(std::make_pair(75, 100), Percentages());
    EXPECT_EQ(pictures_ / "", ReadOutPath(location_));

    WriteOutPath(location_, dir_ / "out" / "");
    WriteBatchPercentages(location_, 20, 90);
  }
  EXPECT_BYTES_EQ("[ZurAvozodoz]\r\nOutPath=" + StoredText(dir_ / "out" / "") + "\r\nCompressPre=20\r\nResizePre=90\r\n",
                  PerUser());
  // A second start finds the copy and writes nothing.
  BootstrapConfig(location_);
  EXPECT_EQ(std::make_pair(20, 90), Percentages());
}

// A folder named Config.ini in a program folder that may be written is no
// reason to move: the first start reports the file beside the executable,
// and nothing is made anywhere.
TEST_F(Location, AFolderNamedConfigIniIsReportedWhereItIs) {
  fs::create_directory(location_.Beside());
  try {
    BootstrapConfig(location_);
    FAIL() << "no error";
  } catch (const SettingsError& error) {
    EXPECT_EQ("Unable to write to " + location_.Beside().string(), std::string(error.what()));
  }
  EXPECT_TRUE(fs::is_empty(location_.Beside()));
  EXPECT_FALSE(fs::exists(dir_ / "user"));
  EXPECT_THROW(WriteOutPath(location_, dir_ / "out" / ""), SettingsError);
  EXPECT_FALSE(fs::exists(dir_ / "user"));
}

// Once the copy exists it is the settings file, also when the program
// folder could be written again; the file there is left as it is.
TEST_F(Location, ThePerUserCopyIsPreferredOnceItExists) {
  const std::string beside = "[ZurAvozodoz]\r\nCompressPre=10\r\nResizePre=11\r\n";
  WriteFileBytes(location_.Beside(), beside);
  EXPECT_EQ(std::make_pair(10, 11), Percentages());
  fs::create_directories(location_.perUser.parent_path());
  WriteFileBytes(location_.perUser, "[ZurAvozodoz]\r\nCompressPre=20\r\n");
  EXPECT_EQ(std::make_pair(20, 100), Percentages());
  BootstrapConfig(location_);
  WriteBatchPercentages(location_, 40, 50);
  EXPECT_BYTES_EQ("[ZurAvozodoz]\r\nCompressPre=40\r\nResizePre=50\r\n", PerUser());
  EXPECT_BYTES_EQ(beside, Beside());
}

// Config.ini shipped in a read-only program folder: reads see it, and the
// first write makes the copy from it, so its other lines and keys stay.
TEST_F(Location, TheFirstRefusedWriteCopiesTheFileItStandsIn) {
  const std::string shipped = "; shipped\r\n[ZurAvozodoz]\r\nOutPath=/keep/\r\nCompressPre=75\r\n[Other]\r\nKeep=1\r\n";
  WriteFileBytes(location_.Beside(), shipped);
  {
    const zur_test::DeniedAccess denied(location_.Beside(), zur_test::Denial::Write);
    if (!denied.ok()) GTEST_SKIP() << "this system cannot make the file read-only";
    BootstrapConfig(location_);
    EXPECT_FALSE(fs::exists(location_.perUser));  // an existing file is never completed
    EXPECT_EQ(fs::path("/keep/"), ReadOutPath(location_));
    WriteBatchPercentages(location_, 35, 60);
  }
  EXPECT_BYTES_EQ("; shipped\r\n[ZurAvozodoz]\r\nOutPath=/keep/\r\nCompressPre=35\r\nResizePre=60\r\n[Other]\r\nKeep=1\r\n",
                  PerUser());
  EXPECT_BYTES_EQ(shipped, Beside());
}

TEST_F(Location, NeitherPlaceWritableReportsThePerUserCopy) {
  const zur_test::DeniedAccess denied(exe_, zur_test::Denial::CreateInFolder);
  if (!denied.ok()) GTEST_SKIP() << "this system has no folder that refuses new files";
  WriteFileBytes(dir_ / "user", "a file where the folder should be");
  try {
    BootstrapConfig(location_);
    FAIL() << "no error";
  } catch (const SettingsError& error) {
    EXPECT_EQ("Unable to write to " + location_.perUser.string(), std::string(error.what()));
  }
  EXPECT_TRUE(fs::is_empty(exe_));
  // No per-user place at all: the refusal names the file beside the program.
  try {
    BootstrapConfig(ConfigLocation{exe_, {}});
    FAIL() << "no error";
  } catch (const SettingsError& error) {
    EXPECT_EQ("Unable to write to " + location_.Beside().string(), std::string(error.what()));
  }
}

// A value the file cannot hold is refused where it is, without moving the
// settings to the copy.
TEST_F(Location, UnstorableValueMovesNothing) {
  BootstrapConfig(location_);
  const std::string before = Beside();
  EXPECT_THROW(WriteOutPath(location_, fs::path(" /padded/")), UnstorableValueError);
  EXPECT_BYTES_EQ(before, Beside());
  EXPECT_FALSE(fs::exists(dir_ / "user"));
}

// Both first output folders, the program's own and the user's pictures
// folder, with names inside and outside the code page: OutPath names the
// same folder when read back (on Windows outside GBK by its short name),
// never a "?" in place of a character.
TEST(FirstStart, OutPathNamesTheFolderInAFormTheSettingsHold) {
  for (const FirstStartName& n : FirstStartNames()) {
    for (const bool perUser : {false, true}) {
      SCOPED_TRACE(n.name + (perUser ? " (pictures)" : " (program folder)"));
      TempFolder dir;
      const fs::path named = dir.path() / fs::u8path(n.name);
      const fs::path exe = perUser ? dir / "exe" : named;
      fs::create_directories(named);
      fs::create_directories(exe);
      WriteFileBytes(named / "marker", "");
      SetUserFoldersForTests(dir / "user", named);
      const ConfigLocation location = ConfigLocationFor(exe);
      {
        // The per-user copy: the program folder refuses new files.
        std::optional<zur_test::DeniedAccess> denied;
        if (perUser) denied.emplace(exe, zur_test::Denial::CreateInFolder);
        if (denied && !denied->ok()) continue;
        BootstrapConfig(location);
      }
      EXPECT_EQ(perUser ? location.perUser : location.Beside(), ConfigFileInUse(location));
      const fs::path out = ReadOutPath(location);
      ASSERT_FALSE(out.empty());
      // The same folder: its marker is there (the runtime's fs::equivalent
      // cannot open folders on Windows).
      EXPECT_TRUE(fs::exists(out / "marker")) << out;
      EXPECT_TRUE(CodePageHoldsFolder(out));
      if (n.held) EXPECT_EQ((named / "").native(), out.native());
      else EXPECT_NE((named / "").native(), out.native());
    }
  }
  SetUserFoldersForTests({}, {});
}

TEST(UserFolders, PerUserCopyOfAProgramFolder) {
  for (const PerUserCase& c : PerUserCases()) {
    SetUserFoldersForTests(fs::u8path(c.root), {});
    EXPECT_EQ(fs::u8path(c.file).native(), ConfigLocationFor(fs::u8path(c.exe)).perUser.native())
        << c.root << " + " << c.exe;
  }
  SetUserFoldersForTests({}, {});
}

}  // namespace

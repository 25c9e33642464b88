// Refused writes: the exact message, and the file left exactly as it was.
#include <gtest/gtest.h>


#include <string>

#include "settings/Config.h"
#include "settings/IniFile.h"
#include "PlatformTestSupport.h"
#include "SettingsTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace settings_test;

// Runs WriteString and returns the message of the SettingsError it raised.
std::string WriteError(const fs::path& path, const std::string& key = "CompressPre") {
  try {
    TIniFile(path).WriteString("ZurAvozodoz", key, "80");
  } catch (const SettingsError& error) {
    return error.what();
  } catch (const std::exception& error) {
    return std::string("wrong type: ") + error.what();
  }
  return "no error";
}

class IniFailure : public testing::Test {
 protected:
  TempFolder dir_;
};

TEST_F(IniFailure, ParentFolderMissing) {
  const fs::path path = dir_ / "missing" / "Config.ini";
  EXPECT_EQ("Unable to write to " + path.string(), WriteError(path));
  EXPECT_FALSE(fs::exists(dir_ / "missing"));
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(IniFailure, ParentIsARegularFile) {
  WriteFileBytes(dir_ / "file", "x");
  const fs::path path = dir_ / "file" / "Config.ini";
  EXPECT_EQ("Unable to write to " + path.string(), WriteError(path));
  EXPECT_EQ("x", ReadFileString(dir_ / "file"));
  EXPECT_EQ(std::vector<std::string>{"file"}, NamesBesideLock(dir_.path()));
}

// A folder where the file should be: read as a missing file, every write
// refused (the first start's too), the folder left as it was and no
// temporary beside it, however often it is tried.
TEST_F(IniFailure, PathIsAFolder) {
  fs::create_directory(dir_ / "Config.ini");
  const fs::path path = dir_ / "Config.ini";
  EXPECT_EQ("75", TIniFile(path).ReadString("ZurAvozodoz", "CompressPre", "75"));
  EXPECT_EQ("Unable to write to " + path.string(), WriteError(path));
  EXPECT_EQ("Unable to write to " + path.string(), WriteError(path));
  try {
    BootstrapConfig(ConfigLocation{dir_.path(), {}});
    ADD_FAILURE() << "the bootstrap wrote over a folder";
  } catch (const SettingsError& error) {
    EXPECT_EQ("Unable to write to " + path.string(), std::string(error.what()));
  }
  EXPECT_TRUE(fs::is_directory(path));
  EXPECT_TRUE(fs::is_empty(path));
  EXPECT_EQ(std::vector<std::string>{"Config.ini"}, NamesBesideLock(dir_.path()));
  EXPECT_TRUE(zur_test::Leftovers(dir_.path()).empty());
}

TEST_F(IniFailure, RelativePathIsReportedInFull) {
  const fs::path relative = fs::path("zur-no-such-folder-4711") / "Config.ini";
  ASSERT_FALSE(fs::exists(relative.parent_path()));
  EXPECT_EQ("Unable to write to " + (fs::current_path() / relative).string(), WriteError(relative));
}

// A refused write leaves the file as it was and no temporary beside it.
// An unreadable file in particular must not be replaced by one that holds
// only the new key. Each platform has the rows it can make (Windows no
// folder that refuses new files).
TEST_F(IniFailure, RefusedAccessKeepsTheFile) {
  if (zur_test::RanUnprivileged()) return;  // root ignores permissions
  using zur_test::Denial;
  const fs::path path = dir_ / "Config.ini";
  const std::string before = "[ZurAvozodoz]\r\nOutPath=/keep/\r\nCompressPre=75\r\n";
  struct Case {
    const char* name;
    fs::path target;
    Denial denial;
  };
  int made = 0;
  for (const Case& c : {Case{"read-only folder", dir_.path(), Denial::CreateInFolder},
                        Case{"read-only file", path, Denial::Write}, Case{"unreadable file", path, Denial::Read}}) {
    SCOPED_TRACE(c.name);
    WriteFileBytes(path, before);
    {
      const zur_test::DeniedAccess denied(c.target, c.denial);
      if (!denied.ok()) {
        EXPECT_EQ(c.denial, Denial::CreateInFolder) << "every platform can deny access to a file";
        continue;
      }
      ++made;
      EXPECT_EQ("Unable to write to " + path.string(), WriteError(path));
    }
    EXPECT_EQ(before, ReadFileString(path));
    EXPECT_EQ(std::vector<std::string>{"Config.ini"}, NamesBesideLock(dir_.path()));
  }
  EXPECT_GE(made, 2);
}

TEST_F(IniFailure, FifoIsNeitherReadNorReplaced) {
  const zur_test::SpecialFiles special(dir_.path(), "Config.ini");
  for (const auto& entry : special.entries()) {
    SCOPED_TRACE(entry.kind);
    // Opening must not wait for a writer.
    EXPECT_EQ("75", TIniFile(entry.path).ReadString("ZurAvozodoz", "CompressPre", "75"));
    EXPECT_EQ("Unable to write to " + entry.path.string(), WriteError(entry.path));
    EXPECT_FALSE(fs::is_regular_file(entry.path));
  }
}

}  // namespace

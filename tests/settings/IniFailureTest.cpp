// Refused writes: the exact message, and the file left exactly as it was.
#include <gtest/gtest.h>


#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "settings/Config.h"
#include "settings/ConfigPlatform.h"
#include "settings/IniFile.h"
#include "PlatformTestSupport.h"
#include "SettingsPlatform.h"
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

// A lock that cannot be taken for any reason but another writer's hold is
// no reason to write unlocked (two writers would lose each other's keys):
// the write is refused with the reason, and the file and what stands at the
// lock are left as they are.
TEST_F(IniFailure, AnUnusableLockRefusesTheWrite) {
  const std::string before = "[ZurAvozodoz]\r\nCompressPre=75\r\n";
  for (const std::string& kind : UnusableLockKinds()) {
    SCOPED_TRACE(kind);
    TempFolder dir;
    const fs::path config = dir / "Config.ini", lockFile = dir / kLockName;
    WriteFileBytes(config, before);
    MakeUnusableLock(lockFile, kind);
    const auto type = fs::symlink_status(lockFile).type();
    EXPECT_EQ("Unable to write to " + config.string() + ": its lock file \"" + lockFile.string() +
                  "\" cannot be used: Not a regular file",
              WriteError(config));
    EXPECT_EQ(before, ReadFileString(config));
    EXPECT_EQ(type, fs::symlink_status(lockFile).type());
    EXPECT_TRUE(zur_test::Leftovers(dir.path()).empty());
  }
}

// Another writer's hold: the worker waits kIniLockWaitMs, a write of the
// user-interface thread (the output folder dialog, the first start) gives
// up sooner, before the window would count as not responding.
TEST_F(IniFailure, AHeldLockIsWaitedForLessOnTheUserInterfaceThread) {
  const ConfigLocation location{dir_.path(), {}};
  WriteFileBytes(location.Beside(), "[ZurAvozodoz]\r\nOutPath=/old/\r\n");
  const settings_platform::ProcessLock held(dir_ / kLockName, 0);
  ASSERT_EQ(settings_platform::ProcessLock::Locked, held.state());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(WriteOutPath(location, "/new/"), SettingsBusyError);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(kIniLockWaitOnUiMs));
  EXPECT_LT(waited, std::chrono::seconds(5));
  EXPECT_EQ("[ZurAvozodoz]\r\nOutPath=/old/\r\n", ReadFileString(location.Beside()));
}

// Names enter the file in one place: a section or key that would split or
// end its line is refused there, whoever calls.
TEST_F(IniFailure, NamesThatWouldSplitALineAreRefused) {
  const fs::path path = dir_ / "Config.ini";
  WriteFileBytes(path, "[ZurAvozodoz]\r\n");
  struct Case {
    std::string section, key, message;
  };
  const std::string at = " in " + path.string() + ": ";
  for (const Case& c : {Case{"ZurAvozodoz", "Out\r\nPath", "Cannot store the key Out\r\nPath" + at + "it holds a line break"},
                        Case{"ZurAvozodoz", "Out\nPath", "Cannot store the key Out\nPath" + at + "it holds a line break"},
                        Case{"ZurAvozodoz", "Out=Path", "Cannot store the key Out=Path" + at + "it holds \"=\""},
                        Case{"Zur\rAvozodoz", "OutPath", "Cannot store the section Zur\rAvozodoz" + at + "it holds a line break"}}) {
    try {
      TIniFile(path).WriteString(c.section, c.key, "x");
      ADD_FAILURE() << "written: " << c.key;
    } catch (const UnstorableValueError& e) {
      EXPECT_EQ(c.message, e.what());
    }
  }
  EXPECT_EQ("[ZurAvozodoz]\r\n", ReadFileString(path));
}

}  // namespace

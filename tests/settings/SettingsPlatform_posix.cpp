// The settings file on POSIX: a path's own bytes, whatever they are, and the
// cases only POSIX has (names that are no UTF-8, links).
#include "SettingsPlatform.h"

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>

#include "SettingsTestSupport.h"
#include "settings/Config.h"
#include "settings/ConfigPlatform.h"

namespace settings_test {

const char* const kSeparator = "/";
const char* const kChineseFolder = "照片 工具";

std::vector<ConfigPathCase> ConfigPathCases() {
  return {{"/opt/zur", "/opt/zur/Config.ini"}, {"/opt/zur/", "/opt/zur/Config.ini"}, {"/", "/Config.ini"}};
}

std::vector<StoredFolderCase> StoredFolderCases() {
  return {{"/old/", "/old/", true},
          {"/home/用户/照片/", "/home/用户/照片/", true},
          // GBK bytes, as a USB stick from Windows names a folder: not UTF-8.
          {"/mnt/\xd5\xd5\xc6\xac/", "/mnt/\xd5\xd5\xc6\xac/", true}};
}

std::string ChineseFolderStored() { return kChineseFolder; }

// The settings hold a name's own bytes: every name.
std::vector<FirstStartName> FirstStartNames() { return {{"照片 工具", true}, {"\xd5\xd5\xc6\xac 1", true}}; }

// One copy for the user, wherever the program is.
std::vector<PerUserCase> PerUserCases() {
  return {{"/home/u/.config", "/usr/bin", "/home/u/.config/ZURAvozodoz/Config.ini"},
          {"/home/u/.config", "/opt/照片 工具/", "/home/u/.config/ZURAvozodoz/Config.ini"},
          {"/xdg", "/", "/xdg/ZURAvozodoz/Config.ini"}};
}

std::vector<std::string> UnusableLockKinds() { return {"folder", "FIFO", "dangling link", "link to a file"}; }

void MakeUnusableLock(const std::filesystem::path& lock, const std::string& kind) {
  if (kind == "folder") std::filesystem::create_directory(lock);
  if (kind == "FIFO" && ::mkfifo(lock.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
  if (kind == "dangling link") std::filesystem::create_symlink(lock.parent_path() / "missing", lock);
  if (kind == "link to a file") {
    WriteFileBytes(lock.parent_path() / "elsewhere", "");
    std::filesystem::create_symlink(lock.parent_path() / "elsewhere", lock);
  }
}

}  // namespace settings_test

namespace {

namespace fs = std::filesystem;
using namespace settings_test;

TEST(BootstrapPosix, FolderNamedInBytesThatAreNoUtf8) {
  TempFolder dir;
  const fs::path folder = dir / "\xd5\xd5\xc6\xac";
  fs::create_directory(folder);
  BootstrapConfig(ConfigLocation{folder, {}});
  EXPECT_BYTES_EQ("[ZurAvozodoz]\r\nOutPath=" + folder.string() + "/\r\nCompressPre=75\r\nResizePre=100\r\n",
                  ReadFileString(folder / "Config.ini"));
  EXPECT_EQ(folder.native() + "/", ReadOutPath(ConfigLocation{folder, {}}).native());
}

TEST(BootstrapPosix, LinkToAFileCountsAsTheFile) {
  TempFolder dir;
  WriteFileBytes(dir / "real.ini", "");
  fs::create_symlink(dir / "real.ini", dir / "Config.ini");
  BootstrapConfig(ConfigLocation{dir.path(), {}});
  EXPECT_TRUE(fs::is_symlink(dir / "Config.ini"));
  EXPECT_EQ(0u, fs::file_size(dir / "real.ini"));
}

}  // namespace

namespace {

// Sets (or, with nullptr, removes) an environment variable for as long as
// the object lives.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(UserFoldersPosix, SettingsRootFollowsXdgConfigHome) {
  struct Case {
    const char* xdg;  // nullptr: not set
    const char* root;
  };
  // Only an absolute $XDG_CONFIG_HOME counts, as the XDG rules say.
  const Case cases[] = {{"/x/conf", "/x/conf"}, {nullptr, "/home/u/.config"}, {"", "/home/u/.config"},
                        {"relative/conf", "/home/u/.config"}};
  const ScopedEnv home("HOME", "/home/u");
  for (const Case& c : cases) {
    const ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    EXPECT_EQ(fs::path(c.root), settings_platform::UserSettingsRoot()) << (c.xdg ? c.xdg : "(unset)");
  }
}

// What xdg-user-dir names, when it names a folder; else the home folder.
TEST(UserFoldersPosix, PicturesFolderFromXdgUserDirElseHome) {
  std::error_code ec;
  if (!fs::exists("/usr/bin/xdg-user-dir", ec)) GTEST_SKIP() << "xdg-user-dir (xdg-user-dirs) is not installed";
  TempFolder dir;
  const ScopedEnv home("HOME", dir.path().c_str());
  const ScopedEnv xdg("XDG_CONFIG_HOME", (dir / "conf").c_str());
  EXPECT_EQ(dir.path(), settings_platform::PicturesFolder());  // no user-dirs.dirs: the tool says home
  fs::create_directory(dir / "conf");
  WriteFileBytes(dir / "conf" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/图片\"\n");
  EXPECT_EQ(dir.path(), settings_platform::PicturesFolder());  // named, but no such folder
  fs::create_directory(dir / "图片");
  EXPECT_EQ(dir / "图片", settings_platform::PicturesFolder());
  const ScopedEnv noTool("PATH", (dir / "empty").c_str());
  EXPECT_EQ(dir.path(), settings_platform::PicturesFolder());
}

}  // namespace

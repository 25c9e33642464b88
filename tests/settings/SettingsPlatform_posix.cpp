// The settings file on POSIX: a path's own bytes, whatever they are, and the
// cases only POSIX has (names that are no UTF-8, links).
#include "SettingsPlatform.h"

#include "SettingsTestSupport.h"
#include "settings/Config.h"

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

}  // namespace settings_test

namespace {

namespace fs = std::filesystem;
using namespace settings_test;

TEST(BootstrapPosix, FolderNamedInBytesThatAreNoUtf8) {
  TempFolder dir;
  const fs::path folder = dir / "\xd5\xd5\xc6\xac";
  fs::create_directory(folder);
  BootstrapConfig(folder);
  EXPECT_BYTES_EQ("[ZurAvozodoz]\r\nOutPath=" + folder.string() + "/\r\nCompressPre=75\r\nResizePre=100\r\n",
                  ReadFileString(folder / "Config.ini"));
  EXPECT_EQ(folder.native() + "/", ReadOutPath(ConfigPath(folder)).native());
}

TEST(BootstrapPosix, LinkToAFileCountsAsTheFile) {
  TempFolder dir;
  WriteFileBytes(dir / "real.ini", "");
  fs::create_symlink(dir / "real.ini", dir / "Config.ini");
  BootstrapConfig(dir.path());
  EXPECT_TRUE(fs::is_symlink(dir / "Config.ini"));
  EXPECT_EQ(0u, fs::file_size(dir / "real.ini"));
}

}  // namespace

// The settings file on Windows: Config.ini in the ANSI code page, GBK on
// Chinese Windows (the tests run Wine with LANG=zh_CN.UTF-8, code page 936),
// as the earlier Windows program wrote it; folders written with "\".
#include "SettingsPlatform.h"

#include <windows.h>

#include "SettingsTestSupport.h"
#include "settings/Config.h"
#include "settings/ConfigPlatform.h"

namespace settings_test {

const char* const kSeparator = "\\";
const char* const kChineseFolder = "照片 工具";

std::vector<ConfigPathCase> ConfigPathCases() {
  return {{"C:\\Tools", "C:\\Tools\\Config.ini"},
          {"C:\\Tools\\", "C:\\Tools\\Config.ini"},
          {"E:\\", "E:\\Config.ini"},
          {"\\\\server\\share\\zur", "\\\\server\\share\\zur\\Config.ini"}};
}

std::vector<StoredFolderCase> StoredFolderCases() {
  return {{"D:\\old\\", "D:\\old\\", true},
          // 照片\输出 in GBK.
          {"D:\\照片\\输出\\", "D:\\\xd5\xd5\xc6\xac\\\xca\xe4\xb3\xf6\\", true},
          {"\\\\server\\共享\\照片\\", "\\\\server\\\xb9\xb2\xcf\xed\\\xd5\xd5\xc6\xac\\", true},
          // Korean is outside GBK: stored as "?", as the A functions of the
          // earlier program stored it.
          {"E:\\사진\\", "E:\\??\\", false}};
}

std::string ChineseFolderStored() { return "\xd5\xd5\xc6\xac \xb9\xa4\xbe\xdf"; }

// Korean is outside GBK; Wine's volumes, like NTFS by default, keep short
// names for it.
std::vector<FirstStartName> FirstStartNames() { return {{"照片 工具", true}, {"한글 도구", false}}; }

// The VirtualStore path Windows gives each program folder.
std::vector<PerUserCase> PerUserCases() {
  const std::string store = "C:\\Users\\u\\AppData\\Local\\VirtualStore\\";
  return {{"C:\\Users\\u\\AppData\\Local", "C:\\Program Files\\ZURAvozodoz",
           store + "Program Files\\ZURAvozodoz\\Config.ini"},
          {"C:\\Users\\u\\AppData\\Local", "D:\\照片 工具\\", store + "照片 工具\\Config.ini"},
          {"C:\\Users\\u\\AppData\\Local", "E:\\", store + "Config.ini"},
          {"C:\\Users\\u\\AppData\\Local", "\\\\server\\share\\zur", store + "server\\share\\zur\\Config.ini"}};
}

std::vector<std::string> UnusableLockKinds() { return {"folder"}; }

void MakeUnusableLock(const std::filesystem::path& lock, const std::string&) {
  std::filesystem::create_directory(lock);
}

}  // namespace settings_test

namespace {

namespace fs = std::filesystem;
using namespace settings_test;

TEST(BootstrapWin, RunsInTheCodePageOfChineseWindows) {
  EXPECT_EQ(::GetACP(), 936u) << "Config.ini is GBK only under code page 936: run Wine with LANG=zh_CN.UTF-8";
}

// A Config.ini in GBK as a user of the earlier program has it: the Chinese
// output folder comes back as the folder it names, and a write keeps it.
TEST(BootstrapWin, AGbkConfigIniNamesItsChineseFolder) {
  TempFolder dir;
  const fs::path out = dir.path() / fs::u8path("输出 照片");
  fs::create_directory(out);
  const std::string gbkFolder = dir.path().string() + "\\\xca\xe4\xb3\xf6 \xd5\xd5\xc6\xac\\";
  const std::string content = "[ZurAvozodoz]\r\nOutPath=" + gbkFolder + "\r\nCompressPre=40\r\nResizePre=90\r\n";
  WriteFileBytes(dir / "Config.ini", content);
  BootstrapConfig(ConfigLocation{dir.path(), {}});
  EXPECT_BYTES_EQ(content, ReadFileString(dir / "Config.ini"));
  const fs::path read = ReadOutPath(ConfigLocation{dir.path(), {}});
  EXPECT_EQ(read.native(), out.native() + L"\\");
  EXPECT_TRUE(fs::is_directory(read));
  WriteBatchPercentages(ConfigLocation{dir.path(), {}}, 41, 91);
  EXPECT_BYTES_EQ("[ZurAvozodoz]\r\nOutPath=" + gbkFolder + "\r\nCompressPre=41\r\nResizePre=91\r\n",
                  ReadFileString(dir / "Config.ini"));
}

// The first start's OutPath text for a folder and its short form as a
// volume may give it: without short names (empty, or the long name back) a
// name outside the code page leaves OutPath empty for the user to choose.
TEST(BootstrapWin, FirstStartOutPathIsANameTheCodePageHolds) {
  struct Case {
    const char* folder;
    const char* shortForm;
    std::string stored;
  };
  const Case cases[] = {
      {"D:\\照片\\工具", "", "D:\\\xd5\xd5\xc6\xac\\\xb9\xa4\xbe\xdf\\"},
      {"D:\\照片\\工具", "D:\\C0AC~1\\5DE5~1", "D:\\\xd5\xd5\xc6\xac\\\xb9\xa4\xbe\xdf\\"},
      {"E:\\사진", "E:\\C0AC~1", "E:\\C0AC~1\\"},
      {"E:\\", "", "E:\\"},
      {"E:\\사진", "", ""},
      {"E:\\사진", "E:\\사진", ""},
      {"E:\\한글\\사진", "E:\\D55C~1\\사진", ""},
  };
  for (const Case& c : cases)
    EXPECT_BYTES_EQ(c.stored, FirstStartOutPathText(fs::u8path(c.folder), fs::u8path(c.shortForm)))
        << c.folder << " / " << c.shortForm;
}

// The known folders the per-user copy and the first output folder come from.
TEST(UserFoldersWin, KnownFoldersAreFolders) {
  std::error_code ec;
  EXPECT_TRUE(fs::is_directory(settings_platform::UserSettingsRoot(), ec));
  EXPECT_TRUE(fs::is_directory(settings_platform::PicturesFolder(), ec));
}

}  // namespace

// The settings file's location and the first-start bootstrap.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "settings/Config.h"
#include "ProcessTestSupport.h"
#include "tests/settings/SettingsTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace settings_test;

TEST(ConfigPath, IsConfigIniInTheFolder) {
  EXPECT_EQ(fs::path("/opt/zur/Config.ini"), ConfigPath("/opt/zur"));
  EXPECT_EQ(fs::path("/opt/zur/Config.ini"), ConfigPath("/opt/zur/"));
  EXPECT_EQ(fs::path("/Config.ini"), ConfigPath("/"));
}

TEST(FolderText, EndsWithOneSlash) {
  EXPECT_EQ("/opt/zur/", FolderText("/opt/zur"));
  EXPECT_EQ("/opt/zur/", FolderText("/opt/zur/"));
  EXPECT_EQ("/", FolderText("/"));
  EXPECT_EQ("/home/用户/照片/", FolderText("/home/用户/照片"));
}

TEST(Constants, AreSpelledAsTheSpecSays) {
  EXPECT_STREQ("Config.ini", kConfigFileName);
  EXPECT_STREQ("ZurAvozodoz", kConfigSection);
  EXPECT_STREQ("OutPath", kKeyOutPath);
  EXPECT_STREQ("CompressPre", kKeyCompressPre);
  EXPECT_STREQ("ResizePre", kKeyResizePre);
  EXPECT_STREQ("75", kDefaultCompressPre);
  EXPECT_STREQ("100", kDefaultResizePre);
}

class Bootstrap : public testing::Test {
 protected:
  // The creation handler's reads after the bootstrap.
  std::pair<int, int> LoadPercentages() const {
    const TIniFile ini(ConfigPath(dir_.path()));
    const int compress = StrToInt(ini.ReadString(kConfigSection, kKeyCompressPre, kDefaultCompressPre));
    const int resize = StrToInt(ini.ReadString(kConfigSection, kKeyResizePre, kDefaultResizePre));
    return {compress, resize};
  }
  TempFolder dir_;
};

TEST_F(Bootstrap, FirstStartWritesExactlyFourLines) {
  BootstrapConfig(dir_.path());
  const std::string expected = "[ZurAvozodoz]\r\nOutPath=" + dir_.path().string() +
                               "/\r\nCompressPre=75\r\nResizePre=100\r\n";
  EXPECT_BYTES_EQ(expected, ReadFileString(dir_ / "Config.ini"));
  EXPECT_EQ(std::vector<std::string>{"Config.ini"}, NamesIn(dir_.path()));
  EXPECT_EQ(std::make_pair(75, 100), LoadPercentages());
  EXPECT_EQ(dir_.path().string() + "/",
            TIniFile(ConfigPath(dir_.path())).ReadString(kConfigSection, kKeyOutPath, ""));
}

TEST_F(Bootstrap, FolderWithUtf8Name) {
  const fs::path folder = dir_ / "照片 工具";
  fs::create_directory(folder);
  BootstrapConfig(folder);
  EXPECT_BYTES_EQ("[ZurAvozodoz]\r\nOutPath=" + folder.string() + "/\r\nCompressPre=75\r\nResizePre=100\r\n",
                  ReadFileString(folder / "Config.ini"));
}

TEST_F(Bootstrap, SecondStartChangesNothing) {
  BootstrapConfig(dir_.path());
  TIniFile(ConfigPath(dir_.path())).WriteString(kConfigSection, kKeyCompressPre, "30");
  const std::string before = ReadFileString(dir_ / "Config.ini");
  BootstrapConfig(dir_.path());
  EXPECT_BYTES_EQ(before, ReadFileString(dir_ / "Config.ini"));
  EXPECT_EQ(std::make_pair(30, 100), LoadPercentages());
}

TEST_F(Bootstrap, ExistingEmptyFileStaysEmpty) {
  WriteFileBytes(dir_ / "Config.ini", "");
  BootstrapConfig(dir_.path());
  EXPECT_EQ(0u, fs::file_size(dir_ / "Config.ini"));
  EXPECT_EQ(std::make_pair(75, 100), LoadPercentages());
  EXPECT_EQ("", TIniFile(ConfigPath(dir_.path())).ReadString(kConfigSection, kKeyOutPath, ""));
}

TEST_F(Bootstrap, ExistingFileIsNeverCompleted) {
  const std::string content = "[ZurAvozodoz]\nCompressPre=  80\n";
  WriteFileBytes(dir_ / "Config.ini", content);
  BootstrapConfig(dir_.path());
  EXPECT_BYTES_EQ(content, ReadFileString(dir_ / "Config.ini"));
  EXPECT_EQ(std::make_pair(80, 100), LoadPercentages());
}

TEST_F(Bootstrap, LinkToAFileCountsAsTheFile) {
  WriteFileBytes(dir_ / "real.ini", "");
  fs::create_symlink(dir_ / "real.ini", dir_ / "Config.ini");
  BootstrapConfig(dir_.path());
  EXPECT_TRUE(fs::is_symlink(dir_ / "Config.ini"));
  EXPECT_EQ(0u, fs::file_size(dir_ / "real.ini"));
}

TEST_F(Bootstrap, FolderNamedConfigIniIsNotTheFile) {
  fs::create_directory(dir_ / "Config.ini");
  try {
    BootstrapConfig(dir_.path());
    FAIL() << "no error";
  } catch (const SettingsError& error) {
    EXPECT_EQ("Unable to write to " + (dir_ / "Config.ini").string(), std::string(error.what()));
  }
  EXPECT_TRUE(fs::is_directory(dir_ / "Config.ini"));
  EXPECT_TRUE(fs::is_empty(dir_ / "Config.ini"));
  EXPECT_EQ(std::vector<std::string>{"Config.ini"}, NamesIn(dir_.path()));
}

TEST_F(Bootstrap, MissingFolderRaisesAndLeavesNoFile) {
  const fs::path folder = dir_ / "missing";
  try {
    BootstrapConfig(folder);
    FAIL() << "no error";
  } catch (const SettingsError& error) {
    EXPECT_EQ("Unable to write to " + (folder / "Config.ini").string(), std::string(error.what()));
  }
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(Bootstrap, ReadOnlyFolderRaisesAndLeavesNoFile) {
  if (zur_test::RanUnprivileged()) return;  // root ignores permissions
  ASSERT_EQ(0, ::chmod(dir_.path().c_str(), 0555));
  try {
    BootstrapConfig(dir_.path());
    FAIL() << "no error";
  } catch (const SettingsError& error) {
    EXPECT_EQ("Unable to write to " + (dir_ / "Config.ini").string(), std::string(error.what()));
  }
  ::chmod(dir_.path().c_str(), 0755);
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(Bootstrap, BadStoredValueRaisesOnLoad) {
  WriteFileBytes(dir_ / "Config.ini", "[ZurAvozodoz]\r\nCompressPre=\r\n");
  BootstrapConfig(dir_.path());
  try {
    LoadPercentages();
    FAIL() << "no error";
  } catch (const InvalidIntegerError& error) {
    EXPECT_STREQ("'' is not a valid integer value", error.what());
  }
}

}  // namespace

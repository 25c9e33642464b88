// The settings file's location, the first-start bootstrap and the typed
// reads and writes of the three keys.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "PlatformTestSupport.h"
#include "SettingsPlatform.h"
#include "SettingsTestSupport.h"
#include "settings/Config.h"

namespace {

namespace fs = std::filesystem;
using namespace settings_test;

// The settings of a program in folder, without a per-user copy.
ConfigLocation Here(const fs::path& folder) { return ConfigLocation{folder, {}}; }

// Native strings are compared because == on paths works element by element: "a//b" equals "a/b"
// there, so a doubled separator would slip through.
TEST(ConfigPath, IsConfigIniInTheFolder) {
  for (const ConfigPathCase& c : ConfigPathCases())
    EXPECT_EQ(ConfigPath(fs::u8path(c.folder)).native(), fs::u8path(c.config).native()) << c.folder;
}

// The names are spelled out as literals on purpose. A changed constant would no longer match the
// lines in settings files already on disk, and their values would silently read as defaults.
TEST(Constants, KeepTheirExactSpelling) {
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
    // CompressPre is read first, so a bad value there raises before ResizePre is looked at.
    const int compress = ReadCompressPre(Here(dir_.path()));
    return {compress, ReadResizePre(Here(dir_.path()))};
  }
  TempFolder dir_;
};

TEST_F(Bootstrap, FirstStartWritesExactlyFourLines) {
  BootstrapConfig(Here(dir_.path()));
  // OutPath starts out as the program's own folder, closed by a separator.
  const std::string expected = "[ZurAvozodoz]\r\nOutPath=" + dir_.path().string() + kSeparator +
                               "\r\nCompressPre=75\r\nResizePre=100\r\n";
  EXPECT_BYTES_EQ(expected, ReadFileString(dir_ / "Config.ini"));
  EXPECT_EQ(std::vector<std::string>{"Config.ini"}, NamesBesideLock(dir_.path()));
  EXPECT_EQ(std::make_pair(75, 100), LoadPercentages());
  // Appending "" gives the path a trailing separator. Without it the comparison fails, since "a"
  // and "a/" are different paths.
  EXPECT_EQ(dir_.path() / "", ReadOutPath(Here(dir_.path())));
}

// The folder in the system's code page: UTF-8 here on Linux, GBK on
// Chinese Windows.
TEST_F(Bootstrap, FolderWithAChineseName) {
  const fs::path folder = dir_.path() / fs::u8path(kChineseFolder);
  fs::create_directory(folder);
  BootstrapConfig(Here(folder));
  // The file holds the folder's bytes in the stored encoding, so the expected text is joined from
  // byte strings, not taken from the path as UTF-8.
  EXPECT_BYTES_EQ("[ZurAvozodoz]\r\nOutPath=" + dir_.path().string() + kSeparator + ChineseFolderStored() +
                      kSeparator + "\r\nCompressPre=75\r\nResizePre=100\r\n",
                  ReadFileString(folder / "Config.ini"));
  EXPECT_EQ(ReadOutPath(Here(folder)).native(), (folder / "").native());
}

TEST_F(Bootstrap, SecondStartChangesNothing) {
  BootstrapConfig(Here(dir_.path()));
  // 30 differs from the default 75, so a second bootstrap that wrote the defaults again would
  // show.
  TIniFile(ConfigPath(dir_.path())).WriteString(kConfigSection, kKeyCompressPre, "30");
  const std::string before = ReadFileString(dir_ / "Config.ini");
  BootstrapConfig(Here(dir_.path()));
  EXPECT_BYTES_EQ(before, ReadFileString(dir_ / "Config.ini"));
  EXPECT_EQ(std::make_pair(30, 100), LoadPercentages());
}

TEST_F(Bootstrap, ExistingEmptyFileStaysEmpty) {
  // Existence decides, not content: an empty file counts as a settings file and gets no
  // first-start lines. The percentages then come from the defaults, while OutPath reads as an
  // empty path, not as the program's folder.
  WriteFileBytes(dir_ / "Config.ini", "");
  BootstrapConfig(Here(dir_.path()));
  EXPECT_EQ(0u, fs::file_size(dir_ / "Config.ini"));
  EXPECT_EQ(std::make_pair(75, 100), LoadPercentages());
  EXPECT_EQ(fs::path(), ReadOutPath(Here(dir_.path())));
}

TEST_F(Bootstrap, ExistingFileIsNeverCompleted) {
  // Bare LF ends, blanks before the value and no ResizePre: the file must keep all of this byte
  // for byte. The 100 read below is the default and is not stored.
  const std::string content = "[ZurAvozodoz]\nCompressPre=  80\n";
  WriteFileBytes(dir_ / "Config.ini", content);
  BootstrapConfig(Here(dir_.path()));
  EXPECT_BYTES_EQ(content, ReadFileString(dir_ / "Config.ini"));
  EXPECT_EQ(std::make_pair(80, 100), LoadPercentages());
}

TEST_F(Bootstrap, MissingFolderRaisesAndLeavesNoFile) {
  const fs::path folder = dir_ / "missing";
  try {
    BootstrapConfig(Here(folder));
    FAIL() << "no error";
  } catch (const SettingsError& error) {
    EXPECT_EQ("Unable to write to " + (folder / "Config.ini").string(), std::string(error.what()));
  }
  // The bootstrap must not create the folder to make its write succeed.
  EXPECT_FALSE(fs::exists(folder));
}

TEST_F(Bootstrap, ReadOnlyFolderRaisesAndLeavesNoFile) {
  if (zur_test::RanUnprivileged()) return;  // root ignores permissions
  {
    // The inner block ends the denial before the folder is listed below and later removed by the
    // fixture.
    const zur_test::DeniedAccess denied(dir_.path(), zur_test::Denial::CreateInFolder);
    if (!denied.ok()) GTEST_SKIP() << "this system has no folder that refuses new files";
    try {
      BootstrapConfig(Here(dir_.path()));
      FAIL() << "no error";
    } catch (const SettingsError& error) {
      EXPECT_EQ("Unable to write to " + (dir_ / "Config.ini").string(), std::string(error.what()));
    }
  }
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

TEST_F(Bootstrap, BadStoredValueRaisesOnLoad) {
  // A key with an empty value is not a missing key: the default 75 does not step in, and the
  // conversion of "" raises. The bootstrap itself accepts the file, so the error comes only with
  // the read.
  WriteFileBytes(dir_ / "Config.ini", "[ZurAvozodoz]\r\nCompressPre=\r\n");
  BootstrapConfig(Here(dir_.path()));
  try {
    LoadPercentages();
    FAIL() << "no error";
  } catch (const InvalidIntegerError& error) {
    EXPECT_STREQ("'' is not a valid integer value", error.what());
  }
}

// The typed accesses over a file as a user may have left it.
class TypedAccess : public testing::Test {
 protected:
  // Replaces the whole file and returns its location, so that a test can set the content and read
  // it in one expression.
  ConfigLocation Config(const std::string& content) {
    WriteFileBytes(config_, content);
    return here_;
  }
  // Must stay the first member: config_, here_ and missing_ are initialised from it, in order of
  // declaration.
  TempFolder dir_;
  fs::path config_ = dir_ / "Config.ini";
  ConfigLocation here_ = Here(dir_.path());
  ConfigLocation missing_ = Here(dir_ / "missing");
};

TEST_F(TypedAccess, PercentagesReadWithTheirDefaults) {
  struct Case {
    const char* content;
    int compress, resize;
  };
  // The third case shows that section and key names match in any letter case, that blanks before a
  // number are skipped and that $ marks hexadecimal: $20 is 32. In the last one the key stands in
  // another section and does not count.
  const Case cases[] = {
      {"", 75, 100},
      {"[ZurAvozodoz]\r\n", 75, 100},
      {"[zuravozodoz]\r\ncompresspre=  80\r\nRESIZEPRE=$20\r\n", 80, 32},
      // Kept as stored: the sliders clamp.
      {"[ZurAvozodoz]\r\nCompressPre=150\r\nResizePre=-5\r\n", 150, -5},
      {"[Other]\r\nCompressPre=1\r\n", 75, 100},
  };
  for (const auto& c : cases) {
    // Config writes the case's file here; the ResizePre check below reads that same file, so the
    // order of the two matters.
    EXPECT_EQ(ReadCompressPre(Config(c.content)), c.compress) << Escaped(c.content);
    EXPECT_EQ(ReadResizePre(here_), c.resize) << Escaped(c.content);
  }
  // Reading from a folder that does not exist gives the defaults and raises nothing.
  EXPECT_EQ(ReadCompressPre(missing_), 75);
  EXPECT_EQ(ReadResizePre(missing_), 100);
}

TEST_F(TypedAccess, BadPercentageNamesTheTextRead) {
  Config("[ZurAvozodoz]\r\nCompressPre=\r\nResizePre=abc\r\n");
  // Turns the expected exception into its text. A read that returns normally gives "<no error>",
  // which fails the comparison.
  const auto message = [](const std::function<int()>& read) -> std::string {
    try {
      read();
    } catch (const InvalidIntegerError& error) {
      return error.what();
    }
    return "<no error>";
  };
  EXPECT_EQ(message([&] { return ReadCompressPre(here_); }), "'' is not a valid integer value");
  // ResizePre reports its own text although CompressPre is bad too: each read converts its own key
  // only.
  EXPECT_EQ(message([&] { return ReadResizePre(here_); }), "'abc' is not a valid integer value");
}

TEST_F(TypedAccess, OutPathKeepsItsBytesAndOtherLines) {
  for (const StoredFolderCase& c : StoredFolderCases()) {
    SCOPED_TRACE(c.folder);
    // The last line has no line end, and the write must not add one. Config puts this text back
    // for every case, so no case sees the folder stored by the one before.
    const std::string before = "[ZurAvozodoz]\r\nOutPath=old\r\nCompressPre=75\r\n[Other]\r\nKeep=1";
    Config(before);
    EXPECT_EQ(ReadOutPath(here_), fs::path("old"));
    WriteOutPath(here_, fs::u8path(c.folder));
    EXPECT_BYTES_EQ("[ZurAvozodoz]\r\nOutPath=" + c.stored + "\r\nCompressPre=75\r\n[Other]\r\nKeep=1",
                    ReadFileString(config_));
    // Not every folder survives the stored encoding; for the others only the bytes in the file are
    // checked.
    if (c.readBack) EXPECT_EQ(ReadOutPath(here_).native(), fs::u8path(c.folder).native());
  }
  WriteOutPath(here_, fs::path());  // an empty box stores an empty value
  EXPECT_EQ(ReadOutPath(here_), fs::path());
  EXPECT_EQ(ReadOutPath(missing_), fs::path());
}

TEST_F(TypedAccess, BatchPercentagesAreWrittenInOrder) {
  // No file exists yet, so this write creates it, with the section line first and CompressPre
  // before ResizePre.
  WriteBatchPercentages(here_, 35, 60);
  EXPECT_BYTES_EQ("[ZurAvozodoz]\r\nCompressPre=35\r\nResizePre=60\r\n", ReadFileString(config_));
  // Keys already present keep their lines, so here ResizePre stays first. Each number must still
  // reach its own key: 0 goes to the second line, 100 to the first.
  Config("[ZurAvozodoz]\r\nResizePre=1\r\nCompressPre=2\r\n");
  WriteBatchPercentages(here_, 0, 100);
  EXPECT_BYTES_EQ("[ZurAvozodoz]\r\nResizePre=100\r\nCompressPre=0\r\n", ReadFileString(config_));
  try {
    // Unlike the reads, a write to a missing folder raises.
    WriteBatchPercentages(missing_, 1, 2);
    FAIL() << "no error";
  } catch (const SettingsError& error) {
    EXPECT_EQ("Unable to write to " + (dir_ / "missing" / "Config.ini").string(), std::string(error.what()));
  }
}

}  // namespace

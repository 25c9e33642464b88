// What the settings tests need from the platform: the separator the system
// writes after a folder, and the bytes Config.ini holds for a folder (the
// system's code page: the path's own bytes on POSIX, the ANSI code page on
// Windows). SettingsPlatform_<platform>.cpp holds the rows and the cases
// that exist on one platform only.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace settings_test {

// What WithTrailingSeparator adds: "/" or "\".
extern const char* const kSeparator;

// A folder (UTF-8 text) and its settings file.
struct ConfigPathCase {
  std::string folder, config;
};
std::vector<ConfigPathCase> ConfigPathCases();

// A folder (UTF-8 text) and the bytes of its OutPath value; readBack is
// false where the code page cannot hold the name (it is stored with "?").
struct StoredFolderCase {
  std::string folder, stored;
  bool readBack;
};
std::vector<StoredFolderCase> StoredFolderCases();

// The per-user copy (file) of the settings of a program in exe when the
// user's settings folder is root.
struct PerUserCase {
  std::string root, exe, file;
};
std::vector<PerUserCase> PerUserCases();

// Things that may stand where the writers' lock file goes and that no lock
// can be taken on: POSIX "folder", "FIFO", "dangling link", "link to a
// file"; Windows "folder". MakeUnusableLock makes one of them at lock.
std::vector<std::string> UnusableLockKinds();
void MakeUnusableLock(const std::filesystem::path& lock, const std::string& kind);

// Folder names (UTF-8 text; POSIX also other bytes) a first start may meet
// for its output folder, and whether the system's code page holds them.
struct FirstStartName {
  std::string name;
  bool held;
};
std::vector<FirstStartName> FirstStartNames();

// The Chinese folder name the bootstrap tests use ("照片 工具", UTF-8) and
// its bytes in Config.ini.
extern const char* const kChineseFolder;
std::string ChineseFolderStored();

}  // namespace settings_test

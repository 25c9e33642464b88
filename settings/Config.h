// The program's one settings file, "Config.ini" beside the executable.
#pragma once

#include <filesystem>
#include <string>

#include "settings/IniFile.h"

inline constexpr const char* kConfigFileName = "Config.ini";
inline constexpr const char* kConfigSection = "ZurAvozodoz";
inline constexpr const char* kKeyOutPath = "OutPath";
inline constexpr const char* kKeyCompressPre = "CompressPre";
inline constexpr const char* kKeyResizePre = "ResizePre";
inline constexpr const char* kKeyHomePage = "HomePage";
inline constexpr const char* kDefaultHomePage = "https://zorvik.example.com/";

// First-start values, which are also the read defaults of the two
// percentages ("OutPath" reads as "" when missing).
inline constexpr const char* kDefaultCompressPre = "75";
inline constexpr const char* kDefaultResizePre = "100";

// exeFolder / "Config.ini".
std::filesystem::path ConfigPath(const std::filesystem::path& exeFolder);

// Folder text with a trailing "/" (added unless already there), as the
// program stores "OutPath".
std::string FolderText(const std::filesystem::path& folder);

// First-start bootstrap: when no regular file exists at the config path,
// writes OutPath (exeFolder with trailing separator), CompressPre "75" and
// ResizePre "100", in that order, through TIniFile::WriteString; so a new
// file holds exactly "[ZurAvozodoz]", "OutPath=<folder>/", "CompressPre=75",
// "ResizePre=100", each ended by CR LF. A folder named Config.ini does not
// count as the file (the first write is then refused). An existing file is
// never completed. Throws SettingsError "Unable to write to <path>" from the
// first refused write; the remaining writes are skipped.
void BootstrapConfig(const std::filesystem::path& exeFolder);

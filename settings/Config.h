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

// exeFolder + "Config.ini".
std::filesystem::path ConfigPath(const std::filesystem::path& exeFolder);

// Folder text with a trailing separator, as the program stores it.
std::string FolderText(const std::filesystem::path& folder);

// First-start bootstrap: when no regular file exists at the config path,
// writes OutPath (exeFolder with trailing separator), CompressPre "75" and
// ResizePre "100", in that order. An existing file is never completed.
void BootstrapConfig(const std::filesystem::path& exeFolder);

// The program's one settings file, "Config.ini" beside the executable: its
// location, keys and defaults, and every read and write the program makes,
// as typed functions. Each call opens the file, does its work and lets it
// go; callers keep their own moment of reading or writing.
#pragma once

#include <filesystem>
#include <string>

#include "settings/IniFile.h"

inline constexpr const char* kConfigFileName = "Config.ini";
inline constexpr const char* kConfigSection = "ZurAvozodoz";
inline constexpr const char* kKeyOutPath = "OutPath";
inline constexpr const char* kKeyCompressPre = "CompressPre";
inline constexpr const char* kKeyResizePre = "ResizePre";

// First-start values, which are also the read defaults of the two
// percentages ("OutPath" reads as "" when missing).
inline constexpr const char* kDefaultCompressPre = "75";
inline constexpr const char* kDefaultResizePre = "100";

// exeFolder / "Config.ini".
std::filesystem::path ConfigPath(const std::filesystem::path& exeFolder);

// First-start bootstrap: when no regular file exists at the config path,
// writes OutPath (exeFolder with trailing separator), CompressPre "75" and
// ResizePre "100", in that order, through TIniFile::WriteString; so a new
// file holds exactly "[ZurAvozodoz]", "OutPath=<folder>/", "CompressPre=75",
// "ResizePre=100", each ended by CR LF. A folder named Config.ini does not
// count as the file (the first write is then refused). An existing file is
// never completed. Throws SettingsError "Unable to write to <path>" from the
// first refused write; the remaining writes are skipped.
void BootstrapConfig(const std::filesystem::path& exeFolder);

// "CompressPre" and "ResizePre" (defaults "75" and "100") through StrToInt:
// throws InvalidIntegerError for a value that is no integer. Out-of-range
// values come back as stored; the sliders clamp them.
int ReadCompressPre(const std::filesystem::path& configFile);
int ReadResizePre(const std::filesystem::path& configFile);

// "OutPath" (default "") as the folder it names, its stored bytes kept.
std::filesystem::path ReadOutPath(const std::filesystem::path& configFile);
// Whether "OutPath" can hold the folder so that it names the same folder
// when read back: its stored text converts back to it (Windows: every
// character of the name is in the ANSI code page; POSIX: always).
bool CodePageHoldsFolder(const std::filesystem::path& folder);

// Stores the folder as it is (callers apply the trailing-separator rule).
// Throws SettingsError "Unable to write to <path>", or UnstorableValueError
// for a name the file cannot hold (a line break, blanks at an end).
void WriteOutPath(const std::filesystem::path& configFile, const std::filesystem::path& folder);

// After a complete batch: "CompressPre", then "ResizePre", as decimal text.
// Throws SettingsError from the first refused write (the second is skipped).
void WriteBatchPercentages(const std::filesystem::path& configFile, int ratio, int resize);

// The program's settings file, "Config.ini" beside the executable or, when
// that one cannot be written, the user's own copy of it: its location, keys
// and defaults, and every read and write the program makes, as typed
// functions. Each call opens the file, does its work and lets it go;
// callers keep their own moment of reading or writing.
#pragma once

#include <filesystem>
#include <string>
#include <utility>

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

// Where the settings of a program in exeFolder live. The file beside the
// executable is the settings file until the system refuses access to it (a
// program folder under "Program Files", a program installed under /usr, a
// read-only Config.ini: SettingsDeniedError); then the per-user copy stands
// in for it, as Windows' file virtualisation
// gave the 32-bit program without a manifest: once the copy exists, every
// read and write uses it; until then reads use the file beside the
// executable, and the first write that is refused there goes to the copy,
// which starts as a copy of that file. A Config.ini that is no file (a
// folder of that name) is refused where it is, as the file beside the
// executable: it does not move the settings. Every rule of TIniFile holds
// for either file.
struct ConfigLocation {
  ConfigLocation() = default;
  ConfigLocation(std::filesystem::path exe, std::filesystem::path user)
      : exeFolder(std::move(exe)), perUser(std::move(user)) {}

  std::filesystem::path exeFolder;
  // Windows: %LOCALAPPDATA%\VirtualStore\<exeFolder without its drive>\
  // Config.ini; Linux: $XDG_CONFIG_HOME (or ~/.config)/ZURAvozodoz/
  // Config.ini. Empty when the system names no per-user place: the file
  // beside the executable is then the only one.
  std::filesystem::path perUser;

  std::filesystem::path Beside() const { return ConfigPath(exeFolder); }
};

// The location of a program in exeFolder, with the system's per-user place
// (or the one tests chose).
ConfigLocation ConfigLocationFor(const std::filesystem::path& exeFolder);

// The file the settings are read from now: the per-user copy when it is a
// regular file, else the file beside the executable.
std::filesystem::path ConfigFileInUse(const ConfigLocation& location);

// The user's pictures folder (Windows: the known folder; Linux:
// `xdg-user-dir PICTURES`, else the home folder), or the one tests chose;
// empty when there is none.
std::filesystem::path UserPicturesFolder();

// For tests: the folder under which per-user copies are made (in place of
// the local application data folder or $XDG_CONFIG_HOME) and the pictures
// folder. Empty paths give the system's back.
void SetUserFoldersForTests(const std::filesystem::path& settingsRoot, const std::filesystem::path& pictures);

// First-start bootstrap: when neither file of the location is a regular
// file, writes OutPath, CompressPre "75" and ResizePre "100", in that order,
// through TIniFile::WriteString; so a new file holds exactly
// "[ZurAvozodoz]", "OutPath=<folder>/", "CompressPre=75", "ResizePre=100",
// each ended by CR LF. OutPath is the executable's folder with its trailing
// separator; when that folder cannot take the file and the per-user copy is
// made instead, it is the user's pictures folder, so that the first batch
// does not go to a folder the user cannot write. Either is stored in a form
// the code page holds (FirstStartOutPathText), else left empty. A folder
// named Config.ini does not count as the file, and refuses the write
// ("Unable to write to <exeFolder>/Config.ini"). An existing file is never
// completed. Throws
// SettingsError "Unable to write to <path>" from the first refused write
// (the per-user copy's path where there is one); the remaining writes are
// skipped.
void BootstrapConfig(const ConfigLocation& location);

// "CompressPre" and "ResizePre" (defaults "75" and "100") through StrToInt:
// throws InvalidIntegerError for a value that is no integer. Out-of-range
// values come back as stored; the sliders clamp them.
int ReadCompressPre(const ConfigLocation& location);
int ReadResizePre(const ConfigLocation& location);

// "OutPath" (default "") as the folder it names, its stored bytes kept.
std::filesystem::path ReadOutPath(const ConfigLocation& location);

// Whether "OutPath" can hold the folder so that it names the same folder
// when read back: its stored text converts back to it (Windows: every
// character of the name is in the ANSI code page; POSIX: always).
bool CodePageHoldsFolder(const std::filesystem::path& folder);

// The OutPath text a first start stores for folder, with its trailing
// separator: the folder's stored text when it reads back as the folder;
// else that of shortForm (the folder's short 8.3 form, ShortPathForm) when
// that one reads back; else "" (no text the code page holds would name the
// folder, so the user chooses one, and until then a batch asks for it).
std::string FirstStartOutPathText(const std::filesystem::path& folder, const std::filesystem::path& shortForm);

// The writes of the user-interface thread (BootstrapConfig, WriteOutPath)
// wait kIniLockWaitOnUiMs for another writer's lock, the worker's
// (WriteBatchPercentages) kIniLockWaitMs.
//
// Stores the folder as it is (callers apply the trailing-separator rule).
// Throws SettingsError "Unable to write to <path>", or UnstorableValueError
// for a name the file cannot hold (a line break, blanks at an end).
void WriteOutPath(const ConfigLocation& location, const std::filesystem::path& folder);

// After a complete batch: "CompressPre", then "ResizePre", as decimal text.
// Throws SettingsError from the first refused write (the second is skipped).
void WriteBatchPercentages(const ConfigLocation& location, int ratio, int resize);

#include "settings/Config.h"

#include <optional>
#include <system_error>

#include "fileio/PathText.h"
#include "settings/ConfigPlatform.h"

namespace fs = std::filesystem;

namespace {

struct UserFolders {
  std::optional<fs::path> settingsRoot;
  std::optional<fs::path> pictures;
};

UserFolders& TestFolders() {
  static UserFolders folders;
  return folders;
}

bool IsRegularFile(const fs::path& path) {
  std::error_code ec;
  return !path.empty() && fs::is_regular_file(path, ec);
}

// The object every access of the location goes through: the per-user copy
// over the file it stands in for, or the file beside the executable alone.
TIniFile ReaderOf(const ConfigLocation& location) {
  if (location.perUser.empty()) return TIniFile(location.Beside());
  return TIniFile(location.perUser, location.Beside());
}

// Writes one key into the file beside the executable; when the system
// refuses it access there (a program folder or a Config.ini the user may not
// write), into the per-user copy, with perUserValue(), as Windows' file
// virtualisation redirected refused writes. Anything else is no reason to
// move the settings: a value the file cannot hold, a lock another program
// keeps, a Config.ini that is no file (a folder of that name) or a lock file
// that cannot be used.
template <class PerUserValue>
void WriteBesideElsePerUser(const ConfigLocation& location, const char* key, const std::string& value,
                            PerUserValue perUserValue, int lockWaitMs) {
  try {
    TIniFile(location.Beside()).WriteString(kConfigSection, key, value, lockWaitMs);
  } catch (const SettingsDeniedError&) {
    if (location.perUser.empty()) throw;
    ReaderOf(location).WriteString(kConfigSection, key, perUserValue(), lockWaitMs);
  }
}

// Writes one key where the location's rule says.
void WriteSetting(const ConfigLocation& location, const char* key, const std::string& value, int lockWaitMs) {
  if (IsRegularFile(location.perUser)) {
    ReaderOf(location).WriteString(kConfigSection, key, value, lockWaitMs);
    return;
  }
  WriteBesideElsePerUser(location, key, value, [&value] { return value; }, lockWaitMs);
}

// The short form is asked for only when the name itself cannot be stored.
std::string FirstStartOutPath(const fs::path& folder) {
  return FirstStartOutPathText(folder, CodePageHoldsFolder(folder) ? fs::path() : ShortPathForm(folder));
}

}  // namespace

fs::path ConfigPath(const fs::path& exeFolder) { return exeFolder / kConfigFileName; }

ConfigLocation ConfigLocationFor(const fs::path& exeFolder) {
  const std::optional<fs::path>& root = TestFolders().settingsRoot;
  return {exeFolder, settings_platform::PerUserConfigFile(root ? *root : settings_platform::UserSettingsRoot(),
                                                          exeFolder)};
}

fs::path ConfigFileInUse(const ConfigLocation& location) {
  return IsRegularFile(location.perUser) ? location.perUser : location.Beside();
}

fs::path UserPicturesFolder() {
  if (TestFolders().pictures) return *TestFolders().pictures;
  return settings_platform::PicturesFolder();
}

void SetUserFoldersForTests(const fs::path& settingsRoot, const fs::path& pictures) {
  TestFolders().settingsRoot = settingsRoot.empty() ? std::nullopt : std::optional<fs::path>(settingsRoot);
  TestFolders().pictures = pictures.empty() ? std::nullopt : std::optional<fs::path>(pictures);
}

void BootstrapConfig(const ConfigLocation& location) {
  // Only a regular file (or a link to one) counts as existing: a folder of
  // that name does not. An existing file is never completed.
  if (IsRegularFile(location.perUser) || IsRegularFile(location.Beside())) return;
  // The per-user copy's first output folder is the user's pictures folder.
  // On the user-interface thread: the shorter wait for the lock.
  WriteBesideElsePerUser(
      location, kKeyOutPath, FirstStartOutPath(location.exeFolder),
      [&location] {
        const fs::path pictures = UserPicturesFolder();
        return FirstStartOutPath(pictures.empty() ? location.exeFolder : pictures);
      },
      kIniLockWaitOnUiMs);
  WriteSetting(location, kKeyCompressPre, kDefaultCompressPre, kIniLockWaitOnUiMs);
  WriteSetting(location, kKeyResizePre, kDefaultResizePre, kIniLockWaitOnUiMs);
}

int ReadCompressPre(const ConfigLocation& location) {
  return StrToInt(ReaderOf(location).ReadString(kConfigSection, kKeyCompressPre, kDefaultCompressPre));
}

int ReadResizePre(const ConfigLocation& location) {
  return StrToInt(ReaderOf(location).ReadString(kConfigSection, kKeyResizePre, kDefaultResizePre));
}

fs::path ReadOutPath(const ConfigLocation& location) {
  return PathFromStored(ReaderOf(location).ReadString(kConfigSection, kKeyOutPath, ""));
}

bool CodePageHoldsFolder(const fs::path& folder) { return PathFromStored(StoredText(folder)) == folder; }

std::string FirstStartOutPathText(const fs::path& folder, const fs::path& shortForm) {
  for (const fs::path& named : {folder, shortForm})
    if (!named.empty() && CodePageHoldsFolder(named)) return StoredText(WithTrailingSeparator(named));
  return {};
}

void WriteOutPath(const ConfigLocation& location, const fs::path& folder) {
  WriteSetting(location, kKeyOutPath, StoredText(folder), kIniLockWaitOnUiMs);
}

void WriteBatchPercentages(const ConfigLocation& location, int ratio, int resize) {
  WriteSetting(location, kKeyCompressPre, std::to_string(ratio), kIniLockWaitMs);
  WriteSetting(location, kKeyResizePre, std::to_string(resize), kIniLockWaitMs);
}

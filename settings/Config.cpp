#include "settings/Config.h"

#include <system_error>

#include "fileio/PathText.h"

namespace fs = std::filesystem;

fs::path ConfigPath(const fs::path& exeFolder) { return exeFolder / kConfigFileName; }

void BootstrapConfig(const fs::path& exeFolder) {
  const fs::path path = ConfigPath(exeFolder);
  // Only a regular file (or a link to one) counts as existing: a folder of
  // that name does not, and then the first write below is refused. An
  // existing file is never completed.
  std::error_code ec;
  if (fs::is_regular_file(path, ec)) return;
  TIniFile ini(path);
  ini.WriteString(kConfigSection, kKeyOutPath, StoredText(WithTrailingSeparator(exeFolder)));
  ini.WriteString(kConfigSection, kKeyCompressPre, kDefaultCompressPre);
  ini.WriteString(kConfigSection, kKeyResizePre, kDefaultResizePre);
}

int ReadCompressPre(const fs::path& configFile) {
  return StrToInt(TIniFile(configFile).ReadString(kConfigSection, kKeyCompressPre, kDefaultCompressPre));
}

int ReadResizePre(const fs::path& configFile) {
  return StrToInt(TIniFile(configFile).ReadString(kConfigSection, kKeyResizePre, kDefaultResizePre));
}

fs::path ReadOutPath(const fs::path& configFile) {
  return PathFromStored(TIniFile(configFile).ReadString(kConfigSection, kKeyOutPath, ""));
}

bool CodePageHoldsFolder(const fs::path& folder) { return PathFromStored(StoredText(folder)) == folder; }

void WriteOutPath(const fs::path& configFile, const fs::path& folder) {
  TIniFile(configFile).WriteString(kConfigSection, kKeyOutPath, StoredText(folder));
}

void WriteBatchPercentages(const fs::path& configFile, int ratio, int resize) {
  TIniFile ini(configFile);
  ini.WriteString(kConfigSection, kKeyCompressPre, std::to_string(ratio));
  ini.WriteString(kConfigSection, kKeyResizePre, std::to_string(resize));
}

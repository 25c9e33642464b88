#include "settings/Config.h"

#include <system_error>

std::filesystem::path ConfigPath(const std::filesystem::path& exeFolder) { return exeFolder / kConfigFileName; }

std::string FolderText(const std::filesystem::path& folder) {
  std::string text = folder.string();
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

void BootstrapConfig(const std::filesystem::path& exeFolder) {
  const std::filesystem::path path = ConfigPath(exeFolder);
  // Only a regular file (or a link to one) counts as existing: a folder of
  // that name does not, and then the first write below is refused. An
  // existing file is never completed.
  std::error_code ec;
  if (std::filesystem::is_regular_file(path, ec)) return;
  TIniFile ini(path);
  ini.WriteString(kConfigSection, kKeyOutPath, FolderText(exeFolder));
  ini.WriteString(kConfigSection, kKeyCompressPre, kDefaultCompressPre);
  ini.WriteString(kConfigSection, kKeyResizePre, kDefaultResizePre);
}

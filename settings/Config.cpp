#include "settings/Config.h"

std::filesystem::path ConfigPath(const std::filesystem::path& exeFolder) { return exeFolder / kConfigFileName; }

std::string FolderText(const std::filesystem::path& folder) {
  std::string text = folder.string();
  if (text.empty() || text.back() != '/') text += '/';
  return text;
}

void BootstrapConfig(const std::filesystem::path&) {}

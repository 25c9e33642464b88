#include "settings/IniFile.h"

TIniFile::TIniFile(std::filesystem::path path) : path_(std::move(path)) {}

std::string TIniFile::ReadString(const std::string&, const std::string&, const std::string& def) const {
  return def;  // placeholder until the reader lands
}

void TIniFile::WriteString(const std::string&, const std::string&, const std::string&) {
  throw SettingsError("Unable to write to " + path_.string());
}

int StrToInt(const std::string& text) { return std::stoi(text); }

// Private-profile ("INI") file access with the Windows reading and writing
// rules. No object stays open: each call reads the file afresh, and each
// write replaces the file atomically before it returns.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TIniFile {
 public:
  explicit TIniFile(std::filesystem::path path);

  const std::filesystem::path& FileName() const { return path_; }

  // Value of key in section (both matched ignoring ASCII case), blanks
  // trimmed, one pair of enclosing quotes dropped, cut to 2047 bytes; def
  // when the file, section or key is missing.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;

  // Writes through to disk at once; throws SettingsError
  // "Unable to write to <path>" on failure.
  void WriteString(const std::string& section, const std::string& key, const std::string& value);

 private:
  std::filesystem::path path_;
};

// The platform's string-to-integer conversion: blanks, sign, decimal or
// hexadecimal ($, x, X, 0x, 0X). Throws SettingsError
// "'<text>' is not a valid integer value".
int StrToInt(const std::string& text);

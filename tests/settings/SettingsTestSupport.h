// Helpers for the settings tests beside the shared file ones: byte strings
// shown escaped when a comparison fails.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace settings_test {

namespace fs = std::filesystem;

using zur_test::NamesIn;
using zur_test::ReadFileString;
using zur_test::TempFolder;
using zur_test::WriteFileBytes;

// The writers' lock file that stays beside a settings file once written.
inline constexpr const char* kLockName = ".Config.ini.lock";

// NamesIn without the lock file, so a test sees what else a write left.
inline std::vector<std::string> NamesBesideLock(const fs::path& folder) {
  std::vector<std::string> names = NamesIn(folder);
  names.erase(std::remove(names.begin(), names.end(), std::string(kLockName)), names.end());
  return names;
}

// A readable form of bytes for failure messages: CR, LF, NUL and bytes
// outside printable ASCII escaped.
inline std::string Escaped(const std::string& bytes) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    if (c == '\r') out += "\\r";
    else if (c == '\n') out += "\\n";
    else if (c == '\\') out += "\\\\";
    else if (c < 0x20 || c >= 0x7f) {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else out += char(c);
  }
  return out;
}

// Expects two byte strings to be equal, showing both escaped when not.
#define EXPECT_BYTES_EQ(expected, actual) \
  EXPECT_EQ(::settings_test::Escaped(expected), ::settings_test::Escaped(actual))

}  // namespace settings_test

// Helpers for the settings tests beside the shared file ones: byte strings
// shown escaped when a comparison fails.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"

namespace settings_test {

namespace fs = std::filesystem;

using zur_test::NamesIn;
using zur_test::ReadFileString;
using zur_test::TempFolder;
using zur_test::WriteFileBytes;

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

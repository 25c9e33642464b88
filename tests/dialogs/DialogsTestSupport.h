// For the dialog tests: the shared program folder and dialog checks, and
// the settings file read back as it is on disk.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "QtTestSupport.h"

namespace dialogs_test {

namespace fs = std::filesystem;

using zur_test::CheckControls;
using zur_test::CheckDialogFrame;
using zur_test::ConfigText;
using zur_test::FreeDialog;
using zur_test::ProgramFolder;
using zur_test::WriteFileBytes;

// nullopt when no regular file is there, so "not written" and "written
// empty" stay apart.
inline std::optional<std::string> ReadFile(const fs::path& path) {
  if (!fs::is_regular_file(path)) return std::nullopt;
  return zur_test::ReadFileString(path);
}

}  // namespace dialogs_test

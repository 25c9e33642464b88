// File helpers for the pipeline tests: the shared ones, and the temporary
// files a replacement may leave behind.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "fileio/AtomicFile.h"
#include "fileio/ErrorText.h"

namespace pipeline_test {

namespace fs = std::filesystem;

using zur_test::Fixture;
using zur_test::ReadFileBytes;
using zur_test::TempFolder;
using zur_test::WriteFileBytes;

// Names in folder that a replacement's temporary file would carry.
inline std::vector<std::string> Leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(kTempMarker) != std::string::npos) names.push_back(name);
  }
  return names;
}

}  // namespace pipeline_test

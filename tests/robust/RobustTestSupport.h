// Helpers for the robustness tests and drivers, on top of the shared test
// support: the files of a folder.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace robust {

namespace fs = std::filesystem;

using TempDir = zur_test::TempFolder;
using zur_test::Leftovers;

inline std::vector<uint8_t> ReadBytes(const fs::path& path) { return zur_test::ReadFileBytes(path); }
inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) { zur_test::WriteFileBytes(path, bytes); }

inline std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }

// Regular files of a folder, sorted by name; an absent folder has none.
inline std::vector<fs::path> FilesIn(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec))
    if (entry.is_regular_file()) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace robust

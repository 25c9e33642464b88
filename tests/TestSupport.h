// File helpers shared by every test folder: a private temporary folder per
// test, whole-file reads and writes, the committed fixtures, the names in a
// folder and the temporaries a replacement may leave there. Plain C++ (no
// Qt), so the GoogleTest and QtTest binaries alike can use it.
#pragma once

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "fileio/AtomicFile.h"

namespace zur_test {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder (mode 0700), removed
// with everything in it when the object goes, even where a test left a
// folder inside it without write or search permission.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "zur-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ec;
    // A folder must be writable and searchable before remove_all can empty it;
    // links are not followed, so nothing outside the folder changes mode.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::recursive_directory_iterator it(path_, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      if (it->is_directory(ec) && !it->is_symlink(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::remove_all(path_, ec);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  // The folder `name` inside, created with any missing parents.
  fs::path Sub(const std::string& name) const {
    fs::create_directories(path_ / name);
    return path_ / name;
  }

 private:
  fs::path path_;
};

// Throws when the file cannot be opened, so a missing file never reads as
// an empty one.
inline std::vector<uint8_t> ReadFileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The same bytes as ReadFileBytes, for tests that compare raw text.
inline std::string ReadFileString(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Creates or truncates the file; throws when not every byte got written.
inline void WriteFileBytes(const fs::path& path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(data, std::streamsize(size));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

inline void WriteFileBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  WriteFileBytes(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

inline void WriteFileBytes(const fs::path& path, const std::string& bytes) {
  WriteFileBytes(path, bytes.data(), bytes.size());
}

// A committed fixture under tests/data; tests copy it before changing it.
inline fs::path Fixture(const std::string& name) { return fs::path(ZUR_TEST_DATA) / name; }

// Every entry of folder by file name, sorted, so a temporary file left
// behind shows up beside the expected names.
inline std::vector<std::string> NamesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Names in folder that a replacement's temporary file would carry.
inline std::vector<std::string> Leftovers(const fs::path& folder) {
  std::vector<std::string> names;
  for (const std::string& name : NamesIn(folder))
    if (name.find(kTempMarker) != std::string::npos) names.push_back(name);
  return names;
}

}  // namespace zur_test

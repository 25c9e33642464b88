// File helpers shared by every test folder: a private temporary folder per
// test, whole-file reads and writes, the committed fixtures, the names in a
// folder and the temporaries a replacement may leave there. Plain C++ (no
// Qt), so the GoogleTest and QtTest binaries alike can use it.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "fileio/AtomicFile.h"

namespace zur_test {

namespace fs = std::filesystem;

// Creates a folder named prefix + random characters in parent and returns
// it; only this call can have created it. Standard C++ only, so every
// platform makes its temporary folders the same way.
inline fs::path FreshFolder(const fs::path& parent, const std::string& prefix) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::mt19937_64 random(std::random_device{}() ^
                                uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (int i = 0; i < 10; ++i) name += kChars[random() % (sizeof kChars - 1)];
    std::error_code ec;
    if (fs::create_directory(parent / name, ec)) {
      fs::permissions(parent / name, fs::perms::owner_all, fs::perm_options::replace, ec);
      return parent / name;
    }
    if (ec) break;  // not a name clash: the parent itself refuses
  }
  throw std::runtime_error("cannot create a folder in " + parent.string());
}

// A fresh folder under the system's temporary folder (owner only where the
// system has modes), removed with everything in it when the object goes,
// even where a test left a read-only file, or a folder inside it without
// write or search permission.
class TempFolder {
 public:
  TempFolder() : path_(FreshFolder(fs::temp_directory_path(), "zur-test-")) {}
  ~TempFolder() {
    std::error_code ec;
    // A folder must be writable and searchable before remove_all can empty
    // it, and Windows deletes no read-only file; links are not followed, so
    // nothing outside the folder changes.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
    for (fs::recursive_directory_iterator it(path_, fs::directory_options::skip_permission_denied, ec), end;
         !ec && it != end; it.increment(ec)) {
      if (it->is_symlink(ec)) continue;
      fs::permissions(it->path(), it->is_directory(ec) ? fs::perms::owner_all : fs::perms::owner_write,
                      fs::perm_options::add, ec);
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

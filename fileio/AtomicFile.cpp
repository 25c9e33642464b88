// The platform-independent rules of the crash-safe replacement.
#include "fileio/AtomicFile.h"

#include <cstring>
#include <random>

#include "fileio/AtomicFileParts.h"
#include "fileio/ErrorText.h"

namespace {

namespace fs = std::filesystem;

std::size_t Room(std::size_t nameMax) {
  const std::size_t fixed = 1 + std::strlen(kTempMarker) + kTempRandomLength;
  return nameMax > fixed ? nameMax - fixed : 0;
}

}  // namespace

std::string TemporaryPrefix(std::string_view fileName, std::size_t nameMax) {
  return "." + std::string(fileName.substr(0, Room(nameMax))) + kTempMarker;
}

std::wstring TemporaryPrefix(std::wstring_view fileName, std::size_t nameMax) {
  const std::size_t room = Room(nameMax);
  std::size_t units = 0, bytes = 0;
  while (units < fileName.size()) {
    const wchar_t c = fileName[units];
    const bool pair = c >= 0xD800 && c <= 0xDBFF && units + 1 < fileName.size();
    const std::size_t width = pair ? 2 : 1;
    const std::size_t utf8 = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    if (units + width > room || bytes + utf8 > room) break;
    units += width;
    bytes += utf8;
  }
  std::wstring prefix = L"." + std::wstring(fileName.substr(0, units));
  for (const char* c = kTempMarker; *c; ++c) prefix += wchar_t(*c);
  return prefix;
}

namespace atomic_file {

void Fail(AtomicWriteError::Stage stage, int error, const fs::path& target) {
  throw AtomicWriteError(stage, error, AbsoluteText(target) + ": " + SystemErrorText(error));
}

fs::path FolderOf(const fs::path& target) { return target.has_parent_path() ? target.parent_path() : fs::path("."); }

void CreateTemporary(TempFile& temp, const fs::path& folder, const fs::path& prefix, const fs::path& target,
                     int nameTakenCode) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::minstd_rand random(seed());
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string suffix;
    for (std::size_t i = 0; i < kTempRandomLength; ++i) suffix += kLetters[pick(random)];
    // ASCII letters: the same characters in every encoding a path may use.
    fs::path name = prefix;
    name += suffix;
    try {
      temp.file = File::CreateNew(folder / name);
      temp.path = folder / name;
      return;
    } catch (const FileError& e) {
      if (e.kind != FileError::Exists) Fail(AtomicWriteError::Create, e.code, target);
    }
  }
  Fail(AtomicWriteError::Create, nameTakenCode, target);
}

}  // namespace atomic_file

// The platform-independent rules of the crash-safe replacement.
#include "fileio/AtomicFile.h"

#include <cstring>
#include <mutex>
#include <random>
#include <map>
#include <utility>

#include "fileio/AtomicFileParts.h"
#include "fileio/ErrorText.h"

namespace {

namespace fs = std::filesystem;

// Space left for the file's own name beside the leading dot, the marker and the random letters.
// The subtraction is unsigned, so a nameMax too small for the fixed parts gives 0 instead of
// wrapping to a huge length.
std::size_t Room(std::size_t nameMax) {
  const std::size_t fixed = 1 + std::strlen(kTempMarker) + kTempRandomLength;
  return nameMax > fixed ? nameMax - fixed : 0;
}

}  // namespace

std::string TemporaryPrefix(std::string_view fileName, std::size_t nameMax) {
  return "." + std::string(fileName.substr(0, Room(nameMax))) + kTempMarker;
}

// Cuts the name so that it fits whether the limit counts UTF-16 units or UTF-8 bytes. With room
// for 10, a name of four Chinese characters at 3 bytes each keeps three (9 bytes), as the fourth
// would make 12.
std::wstring TemporaryPrefix(std::wstring_view fileName, std::size_t nameMax) {
  const std::size_t room = Room(nameMax);
  std::size_t units = 0, bytes = 0;
  while (units < fileName.size()) {
    const wchar_t c = fileName[units];
    // A surrogate pair is taken or dropped whole: two units here, four bytes in UTF-8.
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

namespace {

template <typename Char>
bool IsTemporary(std::basic_string_view<Char> name) {
  const std::size_t marker = std::strlen(kTempMarker);
  // This length check must come first: it keeps the unsigned subtraction below from wrapping and
  // leaves at least the dot before the marker.
  if (name.size() < 1 + marker + kTempRandomLength || name[0] != Char('.')) return false;
  // The marker is looked for only at its fixed distance from the end, so the same text inside the
  // kept file name doesn't matter.
  const std::size_t at = name.size() - kTempRandomLength - marker;
  for (std::size_t i = 0; i < marker; ++i)
    if (name[at + i] != Char(kTempMarker[i])) return false;
  for (std::size_t i = name.size() - kTempRandomLength; i < name.size(); ++i) {
    const Char c = name[i];
    // Must accept every character RandomLetters can pick, or leftovers would go unrecognised.
    const bool letter = (c >= Char('A') && c <= Char('Z')) || (c >= Char('a') && c <= Char('z'));
    if (!letter && !(c >= Char('0') && c <= Char('9'))) return false;
  }
  return true;
}

}  // namespace

bool IsTemporaryName(std::string_view name) { return IsTemporary(name); }
bool IsTemporaryName(std::wstring_view name) { return IsTemporary(name); }

namespace atomic_file {

void Fail(AtomicWriteError::Stage stage, int error, const fs::path& target) {
  const std::string reason = SystemErrorText(error);
  throw AtomicWriteError(stage, error, reason, AbsoluteText(target) + ": " + reason);
}

// For failures without a system error; the stored code is 0.
void FailBecause(AtomicWriteError::Stage stage, const std::string& reason, const fs::path& target) {
  throw AtomicWriteError(stage, 0, reason, AbsoluteText(target) + ": " + reason);
}

void FailAbout(AtomicWriteError::Stage stage, int error, const std::string& what, const fs::path& target) {
  const std::string reason = what + ": " + SystemErrorText(error);
  throw AtomicWriteError(stage, error, reason, AbsoluteText(target) + ": " + reason);
}

void FailFolderGone(int error, const fs::path& target) {
  const std::string reason = "The folder \"" + AbsoluteText(FolderOf(target)) + "\" does not exist";
  throw AtomicWriteError(AtomicWriteError::Create, error, reason, AbsoluteText(target) + ": " + reason);
}

namespace {

struct Cleaning {
  int passes = 0;
  bool again = false;  // the last pass met a temporary of ours still held
};

std::mutex cleanedMutex;
// Call and use the result only with cleanedMutex held.
std::map<std::pair<std::uint64_t, std::uint64_t>, Cleaning>& Cleaned() {
  static std::map<std::pair<std::uint64_t, std::uint64_t>, Cleaning> cleaned;
  return cleaned;
}

}  // namespace

// Asking claims the first pass: try_emplace enters the folder, so a second caller gets false until
// CleaningDone reports a held temporary. After that it is due again while passes stays below
// kCleaningPasses.
bool CleaningDue(std::uint64_t device, std::uint64_t number) {
  const std::lock_guard<std::mutex> hold(cleanedMutex);
  const auto [at, first] = Cleaned().try_emplace({device, number});
  return first || (at->second.again && at->second.passes < kCleaningPasses);
}

void CleaningDone(std::uint64_t device, std::uint64_t number, bool metHeld) {
  const std::lock_guard<std::mutex> hold(cleanedMutex);
  Cleaning& cleaning = Cleaned()[{device, number}];
  ++cleaning.passes;
  cleaning.again = metHeld;
}

// A bare file name has an empty parent path, which stands for the current folder.
fs::path FolderOf(const fs::path& target) { return target.has_parent_path() ? target.parent_path() : fs::path("."); }

std::string RandomLetters() {
  // One generator per thread, so no lock is needed.
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static thread_local std::minstd_rand random(std::random_device{}());
  // The bounds are inclusive and sizeof counts the closing NUL: 62 characters give 63, so the last
  // index is 61.
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  std::string letters;
  for (std::size_t i = 0; i < kTempRandomLength; ++i) letters += kLetters[pick(random)];
  return letters;
}

}  // namespace atomic_file

void ForgetCleanedFoldersForTests() {
  const std::lock_guard<std::mutex> hold(atomic_file::cleanedMutex);
  atomic_file::Cleaned().clear();
}

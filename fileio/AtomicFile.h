// Crash-safe replacement of a whole file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

// Temporary files start with this marker after a leading "." (hidden, and
// never a photo name), so a stray one is recognisable.
inline constexpr const char* kTempMarker = ".zurtmp-";
// Random characters after the prefix that make a temporary's name unique.
inline constexpr std::size_t kTempRandomLength = 6;

class AtomicWriteError : public std::runtime_error {
 public:
  enum Stage { Create, Write, Sync, Rename };
  AtomicWriteError(Stage failedStage, int errorNumber, const std::string& what)
      : std::runtime_error(what), stage(failedStage), error(errorNumber) {}
  Stage stage;
  int error;  // the system's error code of the failed call
};

// Writes size bytes to a new temporary file in target's folder, flushes it
// to the disk, then renames it over target. On any failure the temporary is
// removed, target is left exactly as it was, and AtomicWriteError is thrown.
// An existing target that we may not write (read-only) is refused with
// EACCES (Windows: the read-only attribute, ERROR_ACCESS_DENIED) at the
// Create stage rather than silently replaced. The new file
// keeps the permissions of the one it replaces, except set-user-ID and
// set-group-ID, which are dropped (Windows: its archive, hidden, system and
// not-indexed attributes; the access list is the folder's, as for any new
// file). POSIX follows a symbolic link: its target is replaced and the link
// stays. On Windows a target that another program holds open without delete
// sharing fails at the Rename stage.
void ReplaceFileAtomically(const std::filesystem::path& target, const void* data, size_t size);

// The temporary's name for fileName without its random part: "." + as much
// of fileName as fits + kTempMarker, so that with kTempRandomLength more
// characters it stays within nameMax bytes (the folder's name limit). The
// name is cut in bytes, not characters: a UTF-8 sequence may lose its tail,
// which Linux file systems accept (names there are bytes).
std::string TemporaryPrefix(std::string_view fileName, std::size_t nameMax);
// The same for a UTF-16 name (Windows): the name fits nameMax UTF-16 code
// units, as NTFS counts, and nameMax bytes of UTF-8, as a folder on a Linux
// server (a Samba share, Wine's drives) counts; a surrogate pair is never
// split.
std::wstring TemporaryPrefix(std::wstring_view fileName, std::size_t nameMax);

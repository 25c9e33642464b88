// Crash-safe replacement of a whole file. Standard library and POSIX only.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>

// Temporary files start with this marker after a leading "." (hidden, and
// never a photo name), so a stray one is recognisable.
inline constexpr const char* kTempMarker = ".zurtmp-";

class AtomicWriteError : public std::runtime_error {
 public:
  enum Stage { Create, Write, Sync, Rename };
  AtomicWriteError(Stage failedStage, int errorNumber, const std::string& what)
      : std::runtime_error(what), stage(failedStage), error(errorNumber) {}
  Stage stage;
  int error;  // errno of the failed call
};

// Writes size bytes to a new temporary file in target's folder, flushes it
// to the disk, then renames it over target. On any failure the temporary is
// removed, target is left exactly as it was, and AtomicWriteError is thrown.
// An existing target that we may not write (read-only) is refused with
// EACCES at the Create stage rather than silently replaced. A symbolic
// link is followed: its target is replaced and the link stays.
void ReplaceFileAtomically(const std::filesystem::path& target, const void* data, size_t size);

// The operating system's text for an errno, without trailing blanks,
// line breaks or full stops.
std::string SystemErrorText(int error);

// Absolute form of a path for messages (against the current directory).
std::string AbsoluteText(const std::filesystem::path& path);

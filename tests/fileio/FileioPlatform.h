// What the file layer's tests need from the platform: the rows of the shared
// tables that only one platform has, and the fixtures they stand on. Each
// platform's FileioPlatform_<platform>.cpp implements these and holds the
// cases that exist there only (POSIX modes and FIFOs; Windows attributes,
// sharing and UNC paths).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace fileio_test {

namespace fs = std::filesystem;

// A path from UTF-8 text (on POSIX the bytes as they are, so a GBK name
// stays GBK).
inline fs::path P(const std::string& text) { return fs::u8path(text); }

// What keeps a platform fixture alive for a table: an open handle, a pipe.
using Keep = std::vector<std::shared_ptr<void>>;

// A path and what opening it for reading gives: "ok", or the kind of
// FileError ("NotFound", "IsFolder", "NotRegular: <reason>", "Other:
// <reason>").
struct OpenCase {
  fs::path path;
  std::string outcome;
};
// Platform rows beside the special files of the test support, with their
// fixtures made in dir: POSIX a link; Windows a named pipe, a file another
// handle holds open for writing, a read-only and a hidden file.
std::vector<OpenCase> PlatformOpenCases(const fs::path& dir, Keep& keep);

// A path and FileSizeOrZero's answer for it, with fixtures made in dir.
struct SizeCase {
  fs::path path;
  std::uint64_t size;
};
std::vector<SizeCase> PlatformSizeCases(const fs::path& dir, Keep& keep);

// The longest name a file in folder may have, in the units the system
// counts (POSIX bytes, Windows UTF-16 units).
std::size_t NameMax(const fs::path& folder);

// Sets the file's last write time, in seconds since 1970 (UTC).
void SetModified(const fs::path& file, std::int64_t seconds);

// Stored text rows: a path and the bytes the settings file holds for it.
struct StoredCase {
  fs::path path;
  std::string stored;
};
std::vector<StoredCase> PlatformStoredCases();

// Trailing-separator rows (texts in UTF-8): folder, WithTrailingSeparator,
// WithoutTrailingSeparator.
struct SeparatorCase {
  std::string folder, with, without;
};
std::vector<SeparatorCase> PlatformSeparatorCases();

// File-name part rows (UTF-8): source, name.
struct NameCase {
  std::string source, name;
};
std::vector<NameCase> PlatformNameCases();

// Names the system holds that a narrow code page would lose: POSIX a GBK
// name (not UTF-8), Windows names outside GBK (Korean, emoji).
std::vector<fs::path> ExactNames();

// Makes the platform's own kinds of entries in dir: those the listing must
// show (POSIX a link to a folder, which counts as a folder) are returned
// with their folder flag; those it must leave out beyond "." names
// (Windows: the hidden and the system attribute) are not.
std::vector<std::pair<std::string, bool>> MakePlatformEntries(const fs::path& dir);

// Holds file as a live writer holds its temporary (POSIX flock, Windows a
// handle without sharing) until the object returned goes.
std::shared_ptr<void> HoldAsWriter(const fs::path& file);

// New names RenameEntry must refuse here, beyond an existing entry.
std::vector<std::string> RefusedNewNames();

}  // namespace fileio_test

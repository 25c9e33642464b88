// Crash-safe replacement of a whole file.
#pragma once

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "fileio/File.h"

// Temporary files start with this marker after a leading "." (hidden, and
// never a photo name), so a stray one is recognisable.
inline constexpr const char* kTempMarker = ".zurtmp-";
// Random characters after the prefix that make a temporary's name unique.
inline constexpr std::size_t kTempRandomLength = 6;

class AtomicWriteError : public std::runtime_error {
 public:
  // Changed: the target was to be the file the data was made from, and it no
  // longer is (replaced, changed or deleted since it was read).
  enum Stage { Create, Write, Sync, Rename, Changed };
  AtomicWriteError(Stage failedStage, int errorNumber, std::string why, const std::string& what)
      : std::runtime_error(what), stage(failedStage), error(errorNumber), reason(std::move(why)) {}
  Stage stage;
  int error;           // the system's error code of the failed call; 0 when no call failed
  std::string reason;  // what a message says after the path: the system's text for error, or ours
};

// The file that a replacement's bytes were made from, as it was read: the
// path it was opened by and the identity of the open file.
struct SourceFile {
  std::filesystem::path path;
  FileIdentity identity;
};

// Writes size bytes to a new temporary file in target's folder, flushes it
// to the disk, then renames it over target. The temporary is created,
// renamed and removed relative to a handle on the folder, so a folder
// renamed meanwhile strands nothing. On any failure the temporary is
// removed, target is left exactly as it was, and AtomicWriteError is thrown.
//
// Refused at the Create stage, left as they are: an existing target that we
// may not write, or that has no write permission bit even for root (EACCES;
// Windows: the read-only attribute, ERROR_ACCESS_DENIED); a folder; anything
// but a regular file (a FIFO, a socket, a device, a link to one: reason "Not
// a regular file", error 0) and a link whose target is missing ("Dangling
// symbolic link", error 0).
//
// With source: when target names the source (the same folder and name) or
// is the source's file, the replacement goes ahead only while target still
// is that file with the size, modification time and change time it had
// when it was read; checked again just before the rename, otherwise the
// Changed stage. A failure to look (an I/O error) is no change: it fails at
// the Rename stage with the system's reason.
//
// The new file keeps the permissions of the one it replaces, except
// set-user-ID and set-group-ID, which are dropped; POSIX also its owner and
// group where this process may set them, and its user.* extended
// attributes: when they cannot be read (an I/O error), nothing is replaced
// (Create stage, "Its extended attributes cannot be read: <reason>").
// Windows: its archive, hidden, system and not-indexed attributes, its
// access list and its alternate data streams, as ReplaceFileW keeps them.
// Other hard links of the replaced file keep the old bytes.
//
// A symbolic link (POSIX) is followed: its target is replaced and the link
// stays; the kernel resolves each step, and in a sticky world-writable
// folder a link is followed only when it belongs to this process's user or
// to the folder's owner (as the kernel's protected_symlinks rule has it),
// else refused at Create ("It is a symbolic link that another user made in
// a shared folder, which is not followed"). A folder that is missing fails
// at Create with a reason that names it. On Windows a target that another
// program holds open without delete sharing is retried for about a second,
// then fails at the Rename stage.
//
// After the rename, temporaries of earlier writers in the folder that are
// gone (killed, or the machine went down) are removed, the first time this
// process writes into that folder, and again (a few times at most) while a
// pass met one of ours still held; only a temporary this program
// provably made is removed: owned by this process's user and still carrying
// the mark its writer gave it at its creation (POSIX mode 01600 or an
// extended attribute kept through the rename; Windows the system attribute
// without read-only, kept through the rename), never another user's
// file, a read-only one or a user's own file of a temporary's name. One
// that a live writer holds is never touched: a writer holds its temporary
// locked (POSIX flock; Windows an open handle without delete sharing) from
// its creation to its rename.
void ReplaceFileAtomically(const std::filesystem::path& target, const void* data, size_t size,
                           const SourceFile* source = nullptr);

// For tests: every folder may be cleaned once more.
void ForgetCleanedFoldersForTests();

// Whether name is one that a replacement's temporary has: "." + text +
// kTempMarker + kTempRandomLength letters or digits.
bool IsTemporaryName(std::string_view name);
bool IsTemporaryName(std::wstring_view name);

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

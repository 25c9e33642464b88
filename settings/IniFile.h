// Private-profile ("INI") file access with the Windows reading and writing
// rules. No object stays open: each call reads the file afresh, and each
// write replaces the file atomically before it returns.
//
// Standard library and fileio only (no Qt). The file is a byte string in the
// system's code page (UTF-8 on Linux, the ANSI code page on Windows); names
// are compared ignoring ASCII case, every other byte is compared and kept
// exactly.
//
// How a file is parsed (the rules of GetPrivateProfileStringA, with the
// choices made for files that Windows' own writer never produces):
// - A line ends at CR LF, at LF or at a CR alone, as in the Windows reader,
//   so CR LF, LF-only and CR-only files read alike ("\r\r\n" is a line and
//   an empty line). Spaces and tabs at either end of a line are blanks. A
//   UTF-8 byte order mark at the very start of the file is skipped (and kept
//   on writing).
// - Blank lines are skipped. A line whose first non-blank byte is "[" and
//   that holds a "]" is a section header; the name is every byte between the
//   "[" and the LAST "]" of the line, untrimmed (as Windows does: "[a] x" is
//   section "a", "[ a ]" is section " a " and does not match "a"). A "[" line
//   without any "]" is NOT a section header: it is an ordinary line of the
//   section it stands in (it neither starts nor ends a section), as Windows
//   does.
// - Any other line is a key line when it holds "=": the key is the text
//   before the first "=" with blanks trimmed, the value the text after it
//   with blanks trimmed. A line without "=" (a comment, garbage) is no key;
//   there is no comment syntax (";x=1" is key ";x").
// - Lines before the first section header belong to no section. When a
//   section name occurs more than once, only its first header counts, for
//   reading and writing alike (later ones are kept as plain text); within it
//   the first line of a key counts.
// - A NUL byte is an ordinary byte for the layout, but a value read ends at
//   its first NUL (the platform hands values back as C strings).
// - Only the first kIniMaxFileBytes bytes of a larger file are looked at
//   (Windows 95 stopped at 64 KB); a write to such a file is refused and the
//   file stays as it was. A path that is not a regular file (a folder, a FIFO,
//   a device) is read as a missing file and a write to it is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

class SettingsError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// WriteString's refusal of a value that the file cannot hold as it is:
// "Cannot store the value of <key> in <full path>: <reason>" (the reasons of
// ini::UnstorableReason); and of a section or key name that would split or
// end its line: "Cannot store the key <key> in <full path>: <reason>" (the
// reasons of ini::UnstorableNameReason).
class UnstorableValueError : public SettingsError {
 public:
  using SettingsError::SettingsError;
};

// A write given up because another program held the settings file's lock
// for kIniLockWaitMs: "Unable to write to <full path>".
class SettingsBusyError : public SettingsError {
 public:
  using SettingsError::SettingsError;
};

// A write that the system refused for want of access, to the folder (a
// read-only program folder) or to the file (read-only, immutable): the one
// refusal after which the settings move to the per-user copy. Same message
// as SettingsError.
class SettingsDeniedError : public SettingsError {
 public:
  using SettingsError::SettingsError;
};

// StrToInt's failure: "'<text>' is not a valid integer value".
class InvalidIntegerError : public SettingsError {
 public:
  using SettingsError::SettingsError;
};

// The read buffer of GetPrivateProfileStringA holds 2048 bytes including
// the terminating zero.
inline constexpr std::size_t kIniValueMaxBytes = 2047;

// Files beyond this size are looked at only up to it, and never written.
inline constexpr std::uintmax_t kIniMaxFileBytes = std::uintmax_t(64) << 20;

// How long a writer waits for another process's write to end. A write holds
// the lock for a read, a flush and a rename, milliseconds even on a slow
// disk; a holder seen for this long is stuck, and the write fails rather
// than hang its caller.
inline constexpr int kIniLockWaitMs = 10000;
// The same on the user-interface thread, which paints nothing while it
// waits: below the 5 s after which Windows calls a window not responding.
inline constexpr int kIniLockWaitOnUiMs = 3000;
static_assert(kIniLockWaitOnUiMs < 5000, "the window must not stop responding");

class TIniFile {
 public:
  explicit TIniFile(std::filesystem::path path);
  // A copy of another settings file that stands in for it, as Windows' file
  // virtualisation gives a program a per-user copy of a file in a folder it
  // may not write: reads see `path` when it exists (a folder there does not
  // count) and `shadowed` otherwise; a write goes to `path`, making its
  // folders, and a copy's first write starts from shadowed's bytes.
  TIniFile(std::filesystem::path path, std::filesystem::path shadowed);

  const std::filesystem::path& FileName() const { return path_; }

  // Value of key in section (both matched ignoring ASCII case), blanks
  // trimmed, one pair of enclosing quotes dropped, cut to 2047 bytes; def
  // when the file, section or key is missing. Never throws.
  std::string ReadString(const std::string& section, const std::string& key,
                         const std::string& def) const;

  // Writes through to disk at once, replacing the file atomically (a crash
  // or a full disk leaves the old file or the new one, never a mix); throws
  // SettingsError "Unable to write to <full path>" on failure, and then the
  // file is exactly as it was. The existing key's line becomes
  // "<key as the file spells it>=<value>" with its own line end (CR LF, LF,
  // CR or none); a new key goes after the last non-blank line of its
  // section; a missing section is added at the end of the file. New lines end with CR LF; a last line
  // without line end gets one only when a line is added after it. Every
  // other byte of the file stays as it was. Names (trimmed) and the value
  // are written as given, unescaped. A value that would not read back as
  // given (ini::UnstorableReason) is refused with UnstorableValueError
  // before the file is touched: Windows' writer would split a line at its
  // line break and lose what the reader trims.
  //
  // Writers in other processes are kept out for the whole read, change and
  // replacement (a lock file beside the file), so two
  // programs that write different keys at once both land. Readers take no
  // lock: the replacement is atomic, so they see the old file or the new.
  // The lock file stays: ".<name>.lock", hidden.
  // A writer waits at most lockWaitMs for the lock and then fails with
  // SettingsBusyError; a lock that cannot be taken for any other reason (a
  // folder, a FIFO or a link of that name, a file we may not open, a file
  // system without locks) is no reason to write unlocked: SettingsError
  // "Unable to write to <full path>: its lock file "<lock path>" cannot be
  // used: <reason>"; when there is no lock file and none can be made there
  // (the folder may not be written, or is missing), the write would meet the
  // same refusal, and the message is the plain one. A refusal for want of
  // access is SettingsDeniedError.
  //
  // A section or key name that holds CR, LF or NUL, or a key that holds
  // "=", is refused with UnstorableValueError before anything is touched:
  // checked here, where every name enters, so no caller can split a line.
  void WriteString(const std::string& section, const std::string& key, const std::string& value,
                   int lockWaitMs = kIniLockWaitMs);

 private:
  std::filesystem::path path_;
  std::filesystem::path shadowed_;
};

// The platform's (Delphi's) string-to-integer conversion: leading spaces
// skipped, an optional "+" or "-", then decimal digits, or hexadecimal digits
// after "$", "x", "X", "0x" or "0X"; nothing else may follow. A decimal value
// must lie in the signed 32-bit range; a hexadecimal one may use up to 32
// bits and wraps ("$FFFFFFFF" is -1), its sign applied afterwards ("-$10" is
// -16). Throws InvalidIntegerError "'<text>' is not a valid integer value".
int StrToInt(const std::string& text);

// The rules above on a file's bytes held in memory; TIniFile is these plus
// the file access. Exposed for tests and fuzzing.
namespace ini {

// The value as ReadString returns it, or nullopt when section or key is
// missing.
std::optional<std::string> FindValue(std::string_view content, std::string_view section,
                                     std::string_view key);

// Why the value would not read back as given from a key line, or "" when
// it would: "it holds a line break" (CR or LF), "it holds a NUL byte", "it
// begins or ends with a blank" (space or tab), "it is enclosed in quotation
// marks" (one pair of matching ' or "), "it is longer than 2047 bytes".
std::string UnstorableReason(std::string_view value);

// Why a section name (isKey false) or key name would not stay one line of
// its own, or "" when it would: "it holds a line break" (CR or LF), "it
// holds a NUL byte", and for a key "it holds \"=\"".
std::string UnstorableNameReason(std::string_view name, bool isKey);

// The file's bytes after WriteString(section, key, value).
std::string ApplyWrite(std::string_view content, std::string_view section, std::string_view key,
                       std::string_view value);

}  // namespace ini

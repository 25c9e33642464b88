// What ReplaceFileAtomically's platform files share (AtomicFile.cpp); not
// for callers.
#pragma once

#include <filesystem>
#include <string>

#include "fileio/AtomicFile.h"
#include "fileio/Messages.h"

namespace atomic_file {

// How often a fresh temporary name is tried while the names are taken, as
// mkstemp does.
inline constexpr int kNameAttempts = 100;

// kTempRandomLength random ASCII letters and digits: the same characters in
// every encoding a path may use.
std::string RandomLetters();

// Throws the failure of stage with the system's text for error, naming
// target.
[[noreturn]] void Fail(AtomicWriteError::Stage stage, int error, const std::filesystem::path& target);
// The same with a reason of our own (no system call failed).
[[noreturn]] void FailBecause(AtomicWriteError::Stage stage, const std::string& reason,
                              const std::filesystem::path& target);

// Reasons of our own: fileio/Messages.h.

// The folder the temporary goes to: target's own.
std::filesystem::path FolderOf(const std::filesystem::path& target);

}  // namespace atomic_file

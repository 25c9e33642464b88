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
// A reason of our own about the system's error (its text follows ours).
[[noreturn]] void FailAbout(AtomicWriteError::Stage stage, int error, const std::string& what,
                            const std::filesystem::path& target);
// The refusal of a target whose folder cannot be opened because it is gone
// (renamed or deleted): the reason names that folder.
[[noreturn]] void FailFolderGone(int error, const std::filesystem::path& target);

// Whether the stale temporaries of the folder with this identity are to be
// looked for now: the first time a process writes into the folder, and again
// after a pass that met a temporary of ours still held (a writer killed a
// moment ago may hold it while the system tears it down: Wine, a virus
// scanner), at most kCleaningPasses times in all; so a batch reads a large
// folder a bounded number of times, not after every photo. A stale
// temporary is one whose writer died, so those of processes that die later
// are removed by a later run. CleaningDone records a pass.
inline constexpr int kCleaningPasses = 8;
bool CleaningDue(std::uint64_t device, std::uint64_t number);
void CleaningDone(std::uint64_t device, std::uint64_t number, bool metHeld);

// Reasons of our own: fileio/Messages.h.

// The folder the temporary goes to: target's own.
std::filesystem::path FolderOf(const std::filesystem::path& target);

}  // namespace atomic_file

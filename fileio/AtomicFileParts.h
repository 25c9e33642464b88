// What ReplaceFileAtomically's platform files share (AtomicFile.cpp); not
// for callers.
#pragma once

#include <filesystem>

#include "fileio/AtomicFile.h"
#include "fileio/File.h"

namespace atomic_file {

// Removes a temporary that was not renamed; best effort (per platform).
void RemoveTemporary(const std::filesystem::path& path);

// Owns the temporary: removes it unless the rename has consumed it. The
// File member closes it first.
struct TempFile {
  std::filesystem::path path;
  File file;
  bool renamed = false;
  ~TempFile() {
    if (file.IsOpen()) file = File();
    if (!path.empty() && !renamed) RemoveTemporary(path);
  }
};

// Throws the failure of stage with the system's text for error, naming
// target.
[[noreturn]] void Fail(AtomicWriteError::Stage stage, int error, const std::filesystem::path& target);

// The folder the temporary goes to: target's own.
std::filesystem::path FolderOf(const std::filesystem::path& target);

// Creates temp as a new file in folder named prefix and kTempRandomLength
// random letters, trying fresh letters while the name is taken, as mkstemp
// does. When every try finds the name taken it fails with nameTakenCode.
void CreateTemporary(TempFile& temp, const std::filesystem::path& folder, const std::filesystem::path& prefix,
                     const std::filesystem::path& target, int nameTakenCode);

}  // namespace atomic_file

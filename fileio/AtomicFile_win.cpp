// ReplaceFileAtomically on Windows: a hidden temporary beside the target,
// FlushFileBuffers, MoveFileExW with MOVEFILE_REPLACE_EXISTING and
// MOVEFILE_WRITE_THROUGH. Error codes are GetLastError values.
#include "fileio/AtomicFile.h"

#include <windows.h>

#include "fileio/AtomicFileParts.h"

using atomic_file::Fail;
namespace fs = std::filesystem;

void atomic_file::RemoveTemporary(const fs::path& path) {
  // Hidden, and perhaps given the attributes of the file it was to replace.
  ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  ::DeleteFileW(path.c_str());
}

namespace {

// NTFS, FAT and exFAT all allow 255 UTF-16 units in a name.
constexpr std::size_t kNameMax = 255;

// Attribute-only access does not conflict with the temporary's own
// unshared handle, so this works while it is open.
void SetAttributes(const fs::path& path, DWORD attributes, AtomicWriteError::Stage stage, const fs::path& target) {
  if (!::SetFileAttributesW(path.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL))
    Fail(stage, int(::GetLastError()), target);
}

}  // namespace

void ReplaceFileAtomically(const fs::path& target, const void* data, size_t size) {
  const fs::path folder = atomic_file::FolderOf(target);

  // The new file gets the attributes of the one it replaces (archive,
  // hidden, ...), a new one none; a read-only file is refused, not replaced.
  DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
  const DWORD existing = ::GetFileAttributesW(target.c_str());
  if (existing != INVALID_FILE_ATTRIBUTES) {
    if (existing & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
      Fail(AtomicWriteError::Create, ERROR_ACCESS_DENIED, target);
    attributes = existing & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                             FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  }

  atomic_file::TempFile temp;
  atomic_file::CreateTemporary(temp, folder, TemporaryPrefix(std::wstring_view(target.filename().native()), kNameMax),
                               target, ERROR_FILE_EXISTS);
  // Hidden while it is a temporary, like a "." name on POSIX; the final
  // attributes go on before the rename, which moves them with the file.
  SetAttributes(temp.path, FILE_ATTRIBUTE_HIDDEN, AtomicWriteError::Create, target);
  AtomicWriteError::Stage stage = AtomicWriteError::Write;
  try {
    temp.file.WriteAll(data, size);
    stage = AtomicWriteError::Sync;
    temp.file.Sync();
    SetAttributes(temp.path, attributes, stage, target);
    temp.file.Close();
  } catch (const FileError& e) {
    Fail(stage, e.code, target);
  }

  if (!::MoveFileExW(temp.path.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    Fail(AtomicWriteError::Rename, int(::GetLastError()), target);
  temp.renamed = true;
}

// ReplaceFileAtomically on Windows: a hidden temporary beside the target,
// FlushFileBuffers, MoveFileExW with MOVEFILE_REPLACE_EXISTING and
// MOVEFILE_WRITE_THROUGH. Error codes are GetLastError values.
#include "fileio/AtomicFile.h"

#include <random>

#include <windows.h>

#include "fileio/ErrorText.h"
#include "fileio/File.h"

namespace {

namespace fs = std::filesystem;

// NTFS, FAT and exFAT all allow 255 UTF-16 units in a name.
constexpr std::size_t kNameMax = 255;

// Owns the temporary: removes it unless the rename has consumed it. The
// File member closes it first.
struct TempFile {
  fs::path path;
  File file;
  bool renamed = false;
  ~TempFile() {
    if (file.IsOpen()) file = File();
    if (!path.empty() && !renamed) {
      ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      ::DeleteFileW(path.c_str());
    }
  }
};

[[noreturn]] void Fail(AtomicWriteError::Stage stage, int error, const fs::path& target) {
  throw AtomicWriteError(stage, error, AbsoluteText(target) + ": " + SystemErrorText(error));
}

// Creates a temporary with a fresh random name from prefix, as mkstemp does.
void CreateTemporary(TempFile& temp, const fs::path& folder, const std::wstring& prefix, const fs::path& target) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::minstd_rand random(seed());
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::wstring name = prefix;
    for (std::size_t i = 0; i < kTempRandomLength; ++i) name += wchar_t(kLetters[pick(random)]);
    try {
      temp.file = File::CreateNew(folder / name);
      temp.path = folder / name;
      return;
    } catch (const FileError& e) {
      if (e.kind != FileError::Exists) Fail(AtomicWriteError::Create, e.code, target);
    }
  }
  Fail(AtomicWriteError::Create, ERROR_FILE_EXISTS, target);
}

// Attribute-only access does not conflict with the temporary's own
// unshared handle, so this works while it is open.
void SetAttributes(const fs::path& path, DWORD attributes, AtomicWriteError::Stage stage, const fs::path& target) {
  if (!::SetFileAttributesW(path.c_str(), attributes ? attributes : FILE_ATTRIBUTE_NORMAL))
    Fail(stage, int(::GetLastError()), target);
}

}  // namespace

void ReplaceFileAtomically(const fs::path& target, const void* data, size_t size) {
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");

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

  TempFile temp;
  CreateTemporary(temp, folder, TemporaryPrefix(std::wstring_view(target.filename().native()), kNameMax), target);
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

// ReplaceFileAtomically on Windows: a handle on the target's folder; the
// hidden temporary created relative to it (NtCreateFile with the folder as
// root) and held through one handle without delete sharing from its
// creation to its rename; written, flushed, given its attributes, renamed
// over the target (NtSetInformationFile, FileRenameInformation with the
// folder as root: kernel32's SetFileInformationByHandle refuses a root
// folder under Wine) and on failure deleted (FileDispositionInfo), all
// through that handle. Error codes are GetLastError values.
#include "fileio/AtomicFile.h"

#include <cstddef>
#include <cstring>
#include <vector>

#include <windows.h>
#include <winternl.h>

#include "fileio/AtomicFileParts.h"
#include "fileio/FileIdentity_win.h"

using atomic_file::Fail;
using atomic_file::FailBecause;
namespace fs = std::filesystem;

#ifndef FILE_OPEN
#define FILE_OPEN 0x00000001
#endif
#ifndef FILE_OPEN_REPARSE_POINT
#define FILE_OPEN_REPARSE_POINT 0x00200000
#endif

namespace {

// NTFS, FAT and exFAT all allow 255 UTF-16 units in a name.
constexpr std::size_t kNameMax = 255;
constexpr NTSTATUS kNameCollision = NTSTATUS(0xC0000035L);  // STATUS_OBJECT_NAME_COLLISION

class OwnedHandle {
 public:
  explicit OwnedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
  ~OwnedHandle() {
    if (ok()) ::CloseHandle(handle_);
  }
  OwnedHandle(const OwnedHandle&) = delete;
  OwnedHandle& operator=(const OwnedHandle&) = delete;
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
  HANDLE get() const { return handle_; }

 private:
  HANDLE handle_;
};

// Shared with everyone: the user may still rename or delete the folder.
HANDLE OpenFolder(const fs::path& folder) {
  return ::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

// Opens or creates the file `name` of the folder behind `folder`, for
// synchronous ReadFile and WriteFile.
NTSTATUS OpenRelative(HANDLE folder, const std::wstring& name, ACCESS_MASK access, ULONG share, ULONG disposition,
                      ULONG attributes, ULONG options, HANDLE* handle) {
  UNICODE_STRING text{USHORT(name.size() * sizeof(wchar_t)), USHORT(name.size() * sizeof(wchar_t)),
                      const_cast<PWSTR>(name.c_str())};
  OBJECT_ATTRIBUTES object;
  InitializeObjectAttributes(&object, &text, OBJ_CASE_INSENSITIVE, folder, nullptr);
  IO_STATUS_BLOCK status{};
  *handle = INVALID_HANDLE_VALUE;
  return ::NtCreateFile(handle, access | SYNCHRONIZE, &object, &status, nullptr, attributes, share, disposition,
                        options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_NON_DIRECTORY_FILE, nullptr, 0);
}

int ErrorOf(NTSTATUS status) { return int(::RtlNtStatusToDosError(status)); }

bool Identity(HANDLE handle, FileIdentity& identity, DWORD* attributes = nullptr) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(handle, &info)) return false;
  identity = IdentityOf(info);
  if (attributes) *attributes = info.dwFileAttributes;
  return true;
}

bool SetAttributes(HANDLE handle, DWORD attributes) {
  FILE_BASIC_INFO info{};  // zero times: left as they are
  info.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  return ::SetFileInformationByHandle(handle, FileBasicInfo, &info, sizeof info);
}

bool DeleteThrough(HANDLE handle) {
  FILE_DISPOSITION_INFO info{TRUE};
  return ::SetFileInformationByHandle(handle, FileDispositionInfo, &info, sizeof info);
}

// The temporary's one handle; unless renamed, the file is deleted through it
// before it closes.
struct TempFile {
  File file;
  bool renamed = false;
  ~TempFile() {
    if (file.IsOpen() && !renamed) DeleteThrough(reinterpret_cast<HANDLE>(file.NativeHandle()));
  }
  HANDLE handle() const { return reinterpret_cast<HANDLE>(file.NativeHandle()); }
};

void CreateTemporary(TempFile& temp, HANDLE folder, const std::wstring& prefix, const fs::path& target) {
  for (int attempt = 0; attempt < atomic_file::kNameAttempts; ++attempt) {
    const std::string letters = atomic_file::RandomLetters();
    const std::wstring name = prefix + std::wstring(letters.begin(), letters.end());
    HANDLE handle;
    // Not shared at all: a cleaner's open fails while this handle lives.
    // Hidden while it is a temporary, like a "." name on POSIX.
    const NTSTATUS status = OpenRelative(folder, name, GENERIC_READ | GENERIC_WRITE | DELETE, 0, FILE_CREATE,
                                         FILE_ATTRIBUTE_HIDDEN, 0, &handle);
    if (status == kNameCollision) continue;
    if (status != 0) Fail(AtomicWriteError::Create, ErrorOf(status), target);
    temp.file = File::Adopt(reinterpret_cast<std::intptr_t>(handle));
    return;
  }
  Fail(AtomicWriteError::Create, ERROR_FILE_EXISTS, target);
}

// Removes the temporaries of the folder whose writer is gone: the open fails
// with a sharing violation while a writer's handle lives.
void RemoveStaleTemporaries(HANDLE folder) {
  std::vector<std::wstring> names;
  std::vector<unsigned char> buffer(64 * 1024);
  FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;
  while (::GetFileInformationByHandleEx(folder, kind, buffer.data(), DWORD(buffer.size()))) {
    kind = FileFullDirectoryInfo;
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer.data() + at);
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (!(entry->FileAttributes & FILE_ATTRIBUTE_DIRECTORY) && IsTemporaryName(name)) names.emplace_back(name);
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  for (const std::wstring& name : names) {
    HANDLE handle;
    if (OpenRelative(folder, name, DELETE | FILE_READ_ATTRIBUTES, 0, FILE_OPEN, 0, FILE_OPEN_REPARSE_POINT,
                     &handle) != 0)
      continue;
    const OwnedHandle stale(handle);
    DeleteThrough(stale.get());
  }
}

bool SameFolder(HANDLE a, HANDLE b) {
  FileIdentity first, second;
  return Identity(a, first) && Identity(b, second) && first.SameFile(second);
}

// Whether folder/name is the entry the source was opened by: the same folder
// (by identity) and the same name, letter case aside as the file system
// compares.
bool NamesSource(HANDLE folder, const std::wstring& name, const SourceFile& source) {
  const std::wstring sourceName = source.path.filename().native();
  if (::CompareStringOrdinal(name.c_str(), int(name.size()), sourceName.c_str(), int(sourceName.size()), TRUE) !=
      CSTR_EQUAL)
    return false;
  const OwnedHandle sourceFolder(OpenFolder(atomic_file::FolderOf(source.path)));
  return sourceFolder.ok() && SameFolder(folder, sourceFolder.get());
}

// What stands at target: nothing, or a disk file with its attributes and
// identity. Opened by its path as any program would open it, so a device
// name (NUL.jpg) resolves to the device; refused: a folder, a read-only
// file, a device or pipe, a link whose target is missing.
struct Existing {
  bool exists = false;
  DWORD attributes = 0;
  FileIdentity identity;
};

Existing Examine(const fs::path& target) {
  Existing existing;
  // Attribute access only: no conflict with another program's handle.
  const OwnedHandle handle(::CreateFileW(target.c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!handle.ok()) {
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND) Fail(AtomicWriteError::Create, int(error), target);
    // An entry that is there but opens as missing: a link to nothing.
    if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES)
      FailBecause(AtomicWriteError::Create, kDanglingLink, target);
    return existing;
  }
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK)
    FailBecause(AtomicWriteError::Create, kNotRegularFile, target);
  if (!Identity(handle.get(), existing.identity, &existing.attributes))
    Fail(AtomicWriteError::Create, int(::GetLastError()), target);
  // A read-only file is refused, not replaced (Wine as root would).
  if (existing.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
    Fail(AtomicWriteError::Create, ERROR_ACCESS_DENIED, target);
  existing.exists = true;
  return existing;
}

// The identity of folder/name now; false when there is no such file.
bool CurrentIdentity(HANDLE folder, const std::wstring& name, FileIdentity& identity) {
  HANDLE handle;
  if (OpenRelative(folder, name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                   FILE_OPEN, 0, 0, &handle) != 0)
    return false;
  const OwnedHandle file(handle);
  return Identity(file.get(), identity);
}

bool RenameThrough(HANDLE file, HANDLE folder, const std::wstring& name) {
  struct RenameInformation {  // FILE_RENAME_INFORMATION
    BOOLEAN ReplaceIfExists;
    HANDLE RootDirectory;
    ULONG FileNameLength;
    WCHAR FileName[1];
  };
  const std::size_t bytes = name.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(offsetof(RenameInformation, FileName) + bytes + sizeof(wchar_t));
  auto* info = reinterpret_cast<RenameInformation*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = folder;
  info->FileNameLength = ULONG(bytes);
  std::memcpy(info->FileName, name.data(), bytes);
  IO_STATUS_BLOCK status{};
  const NTSTATUS result = ::NtSetInformationFile(file, &status, info, ULONG(buffer.size()), FileRenameInformation);
  if (result != 0) ::SetLastError(DWORD(ErrorOf(result)));
  return result == 0;
}

}  // namespace

void ReplaceFileAtomically(const fs::path& target, const void* data, size_t size, const SourceFile* source) {
  const std::wstring name = target.filename().native();
  if (name.empty() || name == L"." || name == L"..") Fail(AtomicWriteError::Create, ERROR_ACCESS_DENIED, target);
  // First what stands there: a device path (\\.\NUL) has no folder to open.
  const Existing existing = Examine(target);
  const OwnedHandle folder(OpenFolder(atomic_file::FolderOf(target)));
  if (!folder.ok()) {
    // A missing folder is a missing part of the target's path.
    const DWORD error = ::GetLastError();
    Fail(AtomicWriteError::Create, int(error == ERROR_FILE_NOT_FOUND ? ERROR_PATH_NOT_FOUND : error), target);
  }
  const bool namesSource = source && NamesSource(folder.get(), name, *source);
  const bool mustBeSource =
      source && (namesSource || (existing.exists && existing.identity.SameFile(source->identity)));
  if (mustBeSource && (!existing.exists || existing.identity != source->identity))
    FailBecause(AtomicWriteError::Changed, kSourceChanged, target);

  // The new file gets the attributes of the one it replaces (archive,
  // hidden, ...), a new one none.
  DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
  if (existing.exists)
    attributes = existing.attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                        FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);

  TempFile temp;
  CreateTemporary(temp, folder.get(), TemporaryPrefix(std::wstring_view(name), kNameMax), target);
  AtomicWriteError::Stage stage = AtomicWriteError::Write;
  try {
    temp.file.WriteAll(data, size);
    stage = AtomicWriteError::Sync;
    temp.file.Sync();
  } catch (const FileError& e) {
    Fail(stage, e.code, target);
  }
  // The final attributes go on before the rename, which moves them with
  // the file.
  if (!SetAttributes(temp.handle(), attributes)) Fail(AtomicWriteError::Sync, int(::GetLastError()), target);

  if (mustBeSource) {
    FileIdentity now;
    if (!CurrentIdentity(folder.get(), name, now) || now != source->identity)
      FailBecause(AtomicWriteError::Changed, kSourceChanged, target);
  }
  if (!RenameThrough(temp.handle(), folder.get(), name)) Fail(AtomicWriteError::Rename, int(::GetLastError()), target);
  temp.renamed = true;
  // The rename's own record on the disk; a failure here no longer risks the
  // data.
  ::FlushFileBuffers(temp.handle());
  temp.file = File();
  RemoveStaleTemporaries(folder.get());
}

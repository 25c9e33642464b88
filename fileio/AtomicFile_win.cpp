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
#include <memory>
#include <vector>

#include <windows.h>
#include <aclapi.h>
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
constexpr NTSTATUS kSharingViolation = NTSTATUS(0xC0000043L);  // STATUS_SHARING_VIOLATION
constexpr NTSTATUS kAccessDenied = NTSTATUS(0xC0000022L);   // STATUS_ACCESS_DENIED
constexpr NTSTATUS kNameNotFound = NTSTATUS(0xC0000034L);   // STATUS_OBJECT_NAME_NOT_FOUND
constexpr NTSTATUS kPathNotFound = NTSTATUS(0xC000003AL);   // STATUS_OBJECT_PATH_NOT_FOUND
constexpr NTSTATUS kBufferOverflow = NTSTATUS(0x80000005L);  // STATUS_BUFFER_OVERFLOW
constexpr NTSTATUS kBufferTooSmall = NTSTATUS(0xC0000023L);  // STATUS_BUFFER_TOO_SMALL
constexpr int kFileStreamInformation = 22;                  // FILE_INFORMATION_CLASS

// The attributes a temporary of ours is created with: hidden, and the
// system attribute as its mark (RemoveStaleTemporaries), kept through the
// rename and taken off right after it (unless the replaced file had it), so
// that a writer killed at any moment before the rename leaves a marked
// temporary. A writer killed just after the rename leaves a photo with the
// system attribute alone, which Explorer still shows. Windows gives a file
// its attributes in its create; Wine writes them just after it, so there a
// writer killed inside its create leaves an empty file without the mark,
// which no cleaner may take for ours.
constexpr DWORD kTempAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
constexpr DWORD kTempMark = FILE_ATTRIBUTE_SYSTEM;
// How long a target that another program holds (a viewer, the thumbnailer,
// a virus scanner) is waited for, in steps.
constexpr int kSharingRetries = 20;
constexpr DWORD kSharingRetryMs = 50;
// How often, and how far apart, a cleaning pass looks again at temporaries
// still held (RemoveStaleTemporaries): at most 0.2 s of one pass.
constexpr int kHeldLooks = 5;
constexpr DWORD kHeldLookMs = 40;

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
  return IdentityOfHandle(handle, identity, attributes);
}

// Zero for a time leaves it as it is.
bool SetAttributes(HANDLE handle, DWORD attributes, LARGE_INTEGER created = {}) {
  FILE_BASIC_INFO info{};
  info.CreationTime = created;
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
  std::wstring name;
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
    // Hidden while it is a temporary, like a "." name on POSIX, and marked
    // as ours (kTempAttributes). WRITE_DAC: the replaced file's access list
    // goes on.
    const NTSTATUS status = OpenRelative(folder, name, GENERIC_READ | GENERIC_WRITE | DELETE | WRITE_DAC, 0,
                                         FILE_CREATE, kTempAttributes, 0, &handle);
    if (status == kNameCollision) continue;
    if (status != 0) Fail(AtomicWriteError::Create, ErrorOf(status), target);
    temp.file = File::Adopt(reinterpret_cast<std::intptr_t>(handle));
    temp.name = name;
    return;
  }
  Fail(AtomicWriteError::Create, ERROR_FILE_EXISTS, target);
}

// Whether the file behind handle (opened with READ_CONTROL) belongs to the
// user this process runs as.
bool OwnedByUs(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
    return false;
  const std::unique_ptr<void, decltype(&::LocalFree)> freeDescriptor(descriptor, &::LocalFree);
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  const OwnedHandle ownedToken(token);
  DWORD bytes = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &bytes);
  std::vector<unsigned char> user(bytes ? bytes : 1);
  if (!::GetTokenInformation(token, TokenUser, user.data(), DWORD(user.size()), &bytes)) return false;
  return owner && ::EqualSid(owner, reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
}

// Removes the temporaries of the folder whose writer is gone: the open fails
// with a sharing violation while a writer's handle lives. Only what this
// program provably made: ours, with the mark of kTempAttributes and not
// read-only; the first time this process writes into the folder only.
void RemoveStaleTemporaries(HANDLE folder) {
  FileIdentity folderIdentity;
  if (!Identity(folder, folderIdentity) || !atomic_file::CleaningDue(folderIdentity.device, folderIdentity.number))
    return;
  std::vector<std::wstring> names;
  std::vector<unsigned char> buffer(64 * 1024);
  FILE_INFO_BY_HANDLE_CLASS kind = FileFullDirectoryRestartInfo;
  const auto marked = [](DWORD attributes) {
    return (attributes & kTempMark) &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_REPARSE_POINT));
  };
  while (::GetFileInformationByHandleEx(folder, kind, buffer.data(), DWORD(buffer.size()))) {
    kind = FileFullDirectoryInfo;
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const FILE_FULL_DIR_INFO*>(buffer.data() + at);
      const std::wstring_view name(entry->FileName, entry->FileNameLength / sizeof(wchar_t));
      if (marked(entry->FileAttributes) && IsTemporaryName(name)) names.emplace_back(name);
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
  }
  // Held: a live writer, or one whose end the system has not finished (Wine
  // closes a killed process's handles only when its server has noticed the
  // death, which on a busy machine can outlast a short batch). Such names
  // are looked at again a few times within the pass before it gives up on
  // them for now.
  for (int look = 0; !names.empty(); ++look) {
    std::vector<std::wstring> held;
    for (const std::wstring& name : names) {
      HANDLE handle;
      const NTSTATUS status = OpenRelative(folder, name, DELETE | FILE_READ_ATTRIBUTES | READ_CONTROL, 0, FILE_OPEN,
                                           0, FILE_OPEN_REPARSE_POINT, &handle);
      // Wine answers an open for deletion of a file whose writer shares no
      // deletion with "access denied", as Windows does for some holders.
      if (status == kSharingViolation || status == kAccessDenied) held.push_back(name);
      if (status != 0) continue;
      const OwnedHandle stale(handle);
      FileIdentity identity;
      DWORD attributes = 0;
      if (Identity(stale.get(), identity, &attributes) && marked(attributes) && OwnedByUs(stale.get()))
        DeleteThrough(stale.get());
    }
    names.swap(held);
    if (names.empty() || look == kHeldLooks) break;
    ::Sleep(kHeldLookMs);
  }
  atomic_file::CleaningDone(folderIdentity.device, folderIdentity.number, !names.empty());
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
  LARGE_INTEGER created{};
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
    if (error == ERROR_PATH_NOT_FOUND) atomic_file::FailFolderGone(int(error), target);
    if (error != ERROR_FILE_NOT_FOUND) Fail(AtomicWriteError::Create, int(error), target);
    // An entry that is there but opens as missing: a link to nothing.
    if (::GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES)
      FailBecause(AtomicWriteError::Create, kDanglingLink, target);
    return existing;
  }
  if (::GetFileType(handle.get()) != FILE_TYPE_DISK)
    FailBecause(AtomicWriteError::Create, kNotRegularFile, target);
  FILE_BASIC_INFO basic{};
  if (!Identity(handle.get(), existing.identity, &existing.attributes) ||
      !::GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &basic, sizeof basic))
    Fail(AtomicWriteError::Create, int(::GetLastError()), target);
  existing.created = basic.CreationTime;
  // A read-only file is refused, not replaced (Wine as root would).
  if (existing.attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY))
    Fail(AtomicWriteError::Create, ERROR_ACCESS_DENIED, target);
  existing.exists = true;
  return existing;
}

// The identity of folder/name now: Gone when there is no such file, Failed
// (GetLastError's code set) when the system cannot tell.
enum class Now { Found, Gone, Failed };
Now CurrentIdentity(HANDLE folder, const std::wstring& name, FileIdentity& identity) {
  HANDLE handle;
  const NTSTATUS status = OpenRelative(folder, name, FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0, 0, &handle);
  if (status == kNameNotFound || status == kPathNotFound) return Now::Gone;
  if (status != 0) {
    ::SetLastError(DWORD(ErrorOf(status)));
    return Now::Failed;
  }
  const OwnedHandle file(handle);
  return Identity(file.get(), identity) ? Now::Found : Now::Failed;
}

// The replaced file's access list goes onto the temporary, as ReplaceFileW
// keeps it: its own entries, and whether it inherits from the folder.
void CopyAccessList(HANDLE from, HANDLE to, const fs::path& target) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const DWORD read = ::GetSecurityInfo(from, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                                       nullptr, &descriptor);
  if (read != ERROR_SUCCESS)
    atomic_file::FailAbout(AtomicWriteError::Create, int(read), "Its access list cannot be read", target);
  const std::unique_ptr<void, decltype(&::LocalFree)> freeDescriptor(descriptor, &::LocalFree);
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  ::GetSecurityDescriptorControl(descriptor, &control, &revision);
  const SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | ((control & SE_DACL_PROTECTED)
                                                                     ? PROTECTED_DACL_SECURITY_INFORMATION
                                                                     : UNPROTECTED_DACL_SECURITY_INFORMATION);
  const DWORD written = ::SetSecurityInfo(to, SE_FILE_OBJECT, what, nullptr, nullptr, list, nullptr);
  if (written != ERROR_SUCCESS) Fail(AtomicWriteError::Write, int(written), target);
}

// The names of the replaced file's alternate data streams
// (":Zone.Identifier:$DATA" and the like), without the main one; none where
// the file system has no streams (FAT, Wine).
std::vector<std::wstring> AlternateStreams(HANDLE file, const fs::path& target) {
  struct StreamInformation {  // FILE_STREAM_INFORMATION
    ULONG NextEntryOffset;
    ULONG StreamNameLength;
    LARGE_INTEGER StreamSize;
    LARGE_INTEGER StreamAllocationSize;
    WCHAR StreamName[1];
  };
  std::vector<std::wstring> streams;
  std::vector<unsigned char> buffer(16 * 1024);
  for (;;) {
    IO_STATUS_BLOCK status{};
    const NTSTATUS result = ::NtQueryInformationFile(file, &status, buffer.data(), ULONG(buffer.size()),
                                                     FILE_INFORMATION_CLASS(kFileStreamInformation));
    if ((result == kBufferOverflow || result == kBufferTooSmall) && buffer.size() < (std::size_t(16) << 20)) {
      buffer.resize(buffer.size() * 4);
      continue;
    }
    if (result != 0) {
      const int error = ErrorOf(result);
      // No streams here: the file system does not know the question.
      if (error == ERROR_INVALID_PARAMETER || error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
          error == ERROR_CALL_NOT_IMPLEMENTED || error == ERROR_INVALID_LEVEL || result == NTSTATUS(0xC0000003L) ||
          result == NTSTATUS(0xC0000002L))
        return streams;
      atomic_file::FailAbout(AtomicWriteError::Create, error, "Its data streams cannot be read", target);
    }
    if (status.Information == 0) return streams;
    for (std::size_t at = 0;;) {
      const auto* entry = reinterpret_cast<const StreamInformation*>(buffer.data() + at);
      const std::wstring name(entry->StreamName, entry->StreamNameLength / sizeof(wchar_t));
      if (_wcsicmp(name.c_str(), L"::$DATA") != 0) streams.push_back(name);
      if (entry->NextEntryOffset == 0) break;
      at += entry->NextEntryOffset;
    }
    return streams;
  }
}

// Copies each stream of folder/name onto the temporary, a stream opened
// relative to the temporary's own handle.
void CopyStreams(HANDLE folder, const std::wstring& name, const std::vector<std::wstring>& streams, HANDLE to,
                 const fs::path& target) {
  std::vector<unsigned char> chunk(64 * 1024);
  for (const std::wstring& stream : streams) {
    HANDLE in, out;
    NTSTATUS status = OpenRelative(folder, name + stream, GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0, 0, &in);
    if (status != 0)
      atomic_file::FailAbout(AtomicWriteError::Create, ErrorOf(status), "Its data streams cannot be read", target);
    File source = File::Adopt(reinterpret_cast<std::intptr_t>(in));
    status = OpenRelative(to, stream, GENERIC_WRITE, 0, FILE_CREATE, 0, 0, &out);
    if (status != 0) Fail(AtomicWriteError::Write, ErrorOf(status), target);
    File copy = File::Adopt(reinterpret_cast<std::intptr_t>(out));
    try {
      for (;;) {
        const std::size_t got = source.ReadUpTo(chunk.data(), chunk.size());
        copy.WriteAll(chunk.data(), got);
        if (got < chunk.size()) break;
      }
      copy.Close();
    } catch (const FileError& e) {
      Fail(AtomicWriteError::Write, e.code, target);
    }
  }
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
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
      atomic_file::FailFolderGone(ERROR_PATH_NOT_FOUND, target);
    Fail(AtomicWriteError::Create, int(error), target);
  }
  const bool namesSource = source && NamesSource(folder.get(), name, *source);
  const bool mustBeSource =
      source && (namesSource || (existing.exists && existing.identity.SameFile(source->identity)));
  if (mustBeSource && (!existing.exists || existing.identity != source->identity))
    FailBecause(AtomicWriteError::Changed, kSourceChanged, target);

  // The new file gets the attributes of the one it replaces (archive,
  // hidden, ...) and its creation time, a new one none.
  DWORD attributes = FILE_ATTRIBUTE_ARCHIVE;
  if (existing.exists)
    attributes = existing.attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                        FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  // What ReplaceFileW keeps beyond them: the access list and the streams.
  // Only where the volume keeps them: FAT and exFAT (a memory card, a USB
  // stick) have neither.
  DWORD volumeFlags = 0;
  if (!::GetVolumeInformationByHandleW(folder.get(), nullptr, 0, nullptr, nullptr, &volumeFlags, nullptr, 0))
    volumeFlags = 0;
  const bool accessLists = volumeFlags & FILE_PERSISTENT_ACLS, namedStreams = volumeFlags & FILE_NAMED_STREAMS;
  std::unique_ptr<OwnedHandle> replaced;
  std::vector<std::wstring> streams;
  if (existing.exists && (accessLists || namedStreams)) {
    HANDLE handle;
    const NTSTATUS status =
        OpenRelative(folder.get(), name, READ_CONTROL | FILE_READ_ATTRIBUTES,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN, 0, 0, &handle);
    if (status != 0) Fail(AtomicWriteError::Create, ErrorOf(status), target);
    replaced = std::make_unique<OwnedHandle>(handle);
    if (namedStreams) streams = AlternateStreams(replaced->get(), target);
  }

  TempFile temp;
  CreateTemporary(temp, folder.get(), TemporaryPrefix(std::wstring_view(name), kNameMax), target);
  AtomicWriteError::Stage stage = AtomicWriteError::Write;
  try {
    temp.file.WriteAll(data, size);
  } catch (const FileError& e) {
    Fail(stage, e.code, target);
  }
  if (replaced) {
    if (accessLists) CopyAccessList(replaced->get(), temp.handle(), target);
    CopyStreams(folder.get(), name, streams, temp.handle(), target);
    // No handle of ours on the target at the rename (Wine refuses one).
    replaced.reset();
  }
  try {
    stage = AtomicWriteError::Sync;
    temp.file.Sync();
  } catch (const FileError& e) {
    Fail(stage, e.code, target);
  }
  for (int attempt = 0;; ++attempt) {
    if (mustBeSource) {
      FileIdentity now;
      switch (CurrentIdentity(folder.get(), name, now)) {
        case Now::Found:
          if (now != source->identity) FailBecause(AtomicWriteError::Changed, kSourceChanged, target);
          break;
        case Now::Gone: FailBecause(AtomicWriteError::Changed, kSourceChanged, target);
        case Now::Failed: Fail(AtomicWriteError::Rename, int(::GetLastError()), target);
      }
    }
    // The final attributes go on just before the rename, which moves them
    // with the file, the mark still with them.
    if (!SetAttributes(temp.handle(), attributes | kTempMark, existing.exists ? existing.created : LARGE_INTEGER{}))
      Fail(AtomicWriteError::Sync, int(::GetLastError()), target);
    if (RenameThrough(temp.handle(), folder.get(), name)) break;
    const DWORD error = ::GetLastError();
    // Another program holds the target for a moment (Windows and Wine say
    // "access denied" for a file open without delete sharing): wait for it
    // a little.
    if ((error != ERROR_SHARING_VIOLATION && error != ERROR_ACCESS_DENIED) || attempt == kSharingRetries)
      Fail(AtomicWriteError::Rename, int(error), target);
    ::Sleep(kSharingRetryMs);
  }
  temp.renamed = true;
  // The mark goes once the name is the photo's; the rename's own record on
  // the disk. A failure here no longer risks the data.
  if (!(attributes & kTempMark)) SetAttributes(temp.handle(), attributes);
  ::FlushFileBuffers(temp.handle());
  temp.file = File();
  RemoveStaleTemporaries(folder.get());
}

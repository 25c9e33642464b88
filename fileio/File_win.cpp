// File on Windows: handles from CreateFileW with UTF-16 paths, ReadFile and
// WriteFile. Error codes are GetLastError values.
#include "fileio/File.h"

#include <algorithm>

#include <windows.h>

#include "fileio/FileIdentity_win.h"


namespace {

FileError::Kind KindOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE: return FileError::NotFound;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return FileError::Exists;
    default: return FileError::Other;
  }
}

[[noreturn]] void Fail(DWORD error) { throw FileError(KindOf(error), int(error)); }

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

}  // namespace

bool IdentityOfHandle(HANDLE handle, FileIdentity& identity, DWORD* attributes) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (!::GetFileInformationByHandle(handle, &info) ||
      !::GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic))
    return false;
  identity.device = info.dwVolumeSerialNumber;
  identity.number = (std::uint64_t(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  identity.size = (std::uint64_t(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  identity.modified =
      std::int64_t((std::uint64_t(info.ftLastWriteTime.dwHighDateTime) << 32) | info.ftLastWriteTime.dwLowDateTime);
  identity.changed = std::int64_t(basic.ChangeTime.QuadPart);
  if (attributes) *attributes = info.dwFileAttributes;
  return true;
}

namespace {

bool IsFolderPath(const std::filesystem::path& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// CreateFileW refuses a folder with "access denied"; that is the text the
// user sees, and the kind says what it was.
[[noreturn]] void FailOpen(const std::filesystem::path& path) {
  const DWORD error = ::GetLastError();
  if (error == ERROR_ACCESS_DENIED && IsFolderPath(path)) throw FileError(FileError::IsFolder, int(error));
  Fail(error);
}

std::intptr_t Open(const std::filesystem::path& path, DWORD access, DWORD share, DWORD disposition) {
  const HANDLE h = ::CreateFileW(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) FailOpen(path);
  return reinterpret_cast<std::intptr_t>(h);
}

}  // namespace

void File::CloseQuietly(std::intptr_t handle) { ::CloseHandle(Handle(handle)); }

File File::OpenForReading(const std::filesystem::path& path) {
  // Shared for reading only: a file another program holds open for writing
  // is refused at once (sharing violation) instead of read half-written.
  File file(Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING));
  // A console, a pipe or a device opens too; only disk files are photos.
  if (::GetFileType(Handle(file.handle_)) != FILE_TYPE_DISK) throw FileError(FileError::NotRegular, 0);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(Handle(file.handle_), &info)) Fail(::GetLastError());
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) throw FileError(FileError::IsFolder, ERROR_ACCESS_DENIED);
  return file;
}

File File::CreateOrTruncate(const std::filesystem::path& path) {
  // Windows refuses to write a file with the read-only attribute whoever
  // asks; Wine run as root does not, so the rule is kept here.
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !(attributes & FILE_ATTRIBUTE_DIRECTORY))
    Fail(ERROR_ACCESS_DENIED);
  // Not shared: no one reads the photo while it is being written.
  return File(Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS));
}

File File::CreateNew(const std::filesystem::path& path) {
  return File(Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW));
}

std::uint64_t File::Size() const {
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(Handle(handle_), &size)) Fail(::GetLastError());
  return std::uint64_t(size.QuadPart);
}

FileIdentity File::Identity() const {
  FileIdentity identity;
  if (!IdentityOfHandle(Handle(handle_), identity)) Fail(::GetLastError());
  return identity;
}

namespace {
// ReadFile and WriteFile take a DWORD count.
constexpr std::size_t kChunk = std::size_t(1) << 30;
}  // namespace

std::size_t File::ReadSome(unsigned char* data, std::size_t size) {
  DWORD n = 0;
  if (!::ReadFile(Handle(handle_), data, DWORD(std::min(size, kChunk)), &n, nullptr)) {
    const DWORD error = ::GetLastError();
    // A pipe whose writer has gone has ended, like a file.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    Fail(error);
  }
  return n;
}

std::size_t File::WriteSome(const unsigned char* data, std::size_t size) {
  DWORD n = 0;
  if (!::WriteFile(Handle(handle_), data, DWORD(std::min(size, kChunk)), &n, nullptr)) Fail(::GetLastError());
  if (n == 0) Fail(ERROR_DISK_FULL);
  return n;
}

void File::SetPermissions(std::uint32_t mode) {
  // Windows has one permission bit of its own: without the owner's write
  // bit the file gets the read-only attribute.
  FILE_BASIC_INFO info{};
  if (!::GetFileInformationByHandleEx(Handle(handle_), FileBasicInfo, &info, sizeof info)) Fail(::GetLastError());
  if (mode & 0200)
    info.FileAttributes &= ~DWORD(FILE_ATTRIBUTE_READONLY);
  else
    info.FileAttributes |= FILE_ATTRIBUTE_READONLY;
  if (info.FileAttributes == 0) info.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileInformationByHandle(Handle(handle_), FileBasicInfo, &info, sizeof info)) Fail(::GetLastError());
}

void File::Sync() {
  if (!::FlushFileBuffers(Handle(handle_))) Fail(::GetLastError());
}

void File::Close() {
  const HANDLE h = Handle(handle_);
  handle_ = kNoHandle;
  if (!::CloseHandle(h)) Fail(::GetLastError());
}


// The settings layer on Windows: LockFileEx on the lock file, the known
// folders.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>

#include <chrono>
#include <system_error>
#include <thread>

#include "settings/ConfigPlatform.h"

#include "fileio/ErrorText.h"

namespace fs = std::filesystem;

namespace settings_platform {

namespace {

// Returns an empty path when the lookup fails. The buffer belongs to the caller and is freed on
// either outcome; CoTaskMemFree accepts null.
fs::path KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  fs::path folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path) folder = fs::path(path);
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

ProcessLock::ProcessLock(const fs::path& lockFile, int waitMs) {
  // Hidden, since it lies in the program's folder; every sharing allowed,
  // for only the byte-range lock keeps others out. A link is not followed
  // (the reparse point itself opens, and is refused below).
  HANDLE h = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    // Saved now because the second CreateFileW overwrites the last error. Read access alone is
    // enough for LockFileEx, so an existing file that may not be written can still be locked.
    const DWORD created = GetLastError();
    h = CreateFileW(lockFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      // In a read-only folder without a lock file, the first open fails with access denied and the
      // second with file not found. Reporting the first lets IsAccessDenial recognise the refusal.
      const DWORD error = GetLastError();
      // A folder of that name opens as "access denied".
      const DWORD attributes = GetFileAttributesW(lockFile.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        Refuse(0);
      else
        Refuse(int(error == ERROR_FILE_NOT_FOUND ? created : error));
      return;
    }
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    // handle_ is still -1 here, so the destructor will not close h and this branch must.
    Refuse(0);
    CloseHandle(h);
    return;
  }
  // From here the destructor owns the handle, so the returns below leave it open, even after a
  // refusal or a timeout.
  handle_ = reinterpret_cast<std::intptr_t>(h);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    // The zeroed OVERLAPPED puts the one-byte range at offset 0. Windows allows locking past the
    // end of a file, so an empty lock file works.
    OVERLAPPED whole{};
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
      state_ = Locked;
      return;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      Refuse(int(error));
      return;
    }
    // Tested after the attempt, so a waitMs of 0 still tries once.
    if (std::chrono::steady_clock::now() >= deadline) {
      state_ = TimedOut;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// state_ is left alone: it starts as Unavailable and changes only on a lock or a timeout.
void ProcessLock::Refuse(int error) {
  error_ = error;
  reason_ = error ? SystemErrorText(error) : "Not a regular file";
}

bool IsAccessDenial(int error) { return error == ERROR_ACCESS_DENIED || error == ERROR_WRITE_PROTECT; }

ProcessLock::~ProcessLock() {
  if (handle_ == -1) return;
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  if (state_ == Locked) {
    // Unlocking must name exactly the range that was locked: one byte at offset 0.
    OVERLAPPED whole{};
    UnlockFileEx(h, 0, 1, 0, &whole);
  }
  CloseHandle(h);
}

fs::path UserSettingsRoot() { return KnownFolder(FOLDERID_LocalAppData); }

// relative_path() matters because appending an absolute path with / would discard root.
fs::path PerUserConfigFile(const fs::path& root, const fs::path& exeFolder) {
  if (root.empty()) return {};
  // "C:\Program Files\Zur" gives "Program Files\Zur"; a share
  // "\\server\share\Zur" gives "server\share\Zur".
  return root / L"VirtualStore" / exeFolder.relative_path() / L"Config.ini";
}

fs::path PicturesFolder() {
  const fs::path pictures = KnownFolder(FOLDERID_Pictures);
  std::error_code ec;
  // The error_code overload returns false for an empty or unreachable path instead of throwing.
  return fs::is_directory(pictures, ec) ? pictures : fs::path();
}

}  // namespace settings_platform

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

namespace fs = std::filesystem;

namespace settings_platform {

namespace {

// Yields an empty path when the system has no such folder, which callers test instead of an error
// code.
fs::path KnownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  fs::path folder;
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path) folder = fs::path(path);
  // The shell allocates the string and the caller frees it, after a failed call too; a null
  // pointer is ignored.
  CoTaskMemFree(path);
  return folder;
}

}  // namespace

ProcessLock::ProcessLock(const fs::path& lockFile, int waitMs) {
  // Hidden, since it lies in the program's folder; every sharing allowed,
  // for only the byte-range lock keeps others out.
  HANDLE h = CreateFileW(lockFile.c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_HIDDEN, nullptr);
  // Read access is enough for LockFileEx, so a lock file that may not be written still serves;
  // OPEN_EXISTING creates nothing here.
  if (h == INVALID_HANDLE_VALUE)
    h = CreateFileW(lockFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  // Returning before handle_ is set leaves state_ at Unavailable and the destructor with nothing
  // to close.
  if (GetFileType(h) != FILE_TYPE_DISK) {
    CloseHandle(h);
    return;
  }
  handle_ = reinterpret_cast<std::intptr_t>(h);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    OVERLAPPED whole{};
    // Locks one byte at offset 0, which works on an empty file since a range may lie past its end.
    // Failing immediately lets the loop keep the deadline.
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &whole)) {
      state_ = Locked;
      return;
    }
    if (GetLastError() != ERROR_LOCK_VIOLATION && GetLastError() != ERROR_IO_PENDING) {
      state_ = Unavailable;
      return;
    }
    // Tested after an attempt, so a waitMs of 0 still tries once.
    if (std::chrono::steady_clock::now() >= deadline) {
      state_ = TimedOut;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

ProcessLock::~ProcessLock() {
  if (handle_ == -1) return;
  const HANDLE h = reinterpret_cast<HANDLE>(handle_);
  // Closing would release the lock too, but at a moment the system picks; unlocking the same range
  // first lets a waiting process in at once.
  if (state_ == Locked) {
    OVERLAPPED whole{};
    UnlockFileEx(h, 0, 1, 0, &whole);
  }
  CloseHandle(h);
}

fs::path UserSettingsRoot() { return KnownFolder(FOLDERID_LocalAppData); }

fs::path PerUserConfigFile(const fs::path& root, const fs::path& exeFolder) {
  // Without this, an empty root would give a path relative to the current folder.
  if (root.empty()) return {};
  // "C:\Program Files\Zur" gives "Program Files\Zur"; a share
  // "\\server\share\Zur" gives "server\share\Zur".
  return root / L"VirtualStore" / exeFolder.relative_path() / L"Config.ini";
}

fs::path PicturesFolder() {
  const fs::path pictures = KnownFolder(FOLDERID_Pictures);
  std::error_code ec;
  // With ec, an empty or missing path counts as no folder instead of throwing.
  return fs::is_directory(pictures, ec) ? pictures : fs::path();
}

}  // namespace settings_platform

// What the settings layer asks of the system, one ConfigPlatform_<platform>.cpp
// each: a lock between processes, and the user's own folders.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace settings_platform {

// An exclusive lock between processes on a lock file, created when missing
// and left in place afterwards (removing it would let a waiting process
// lock a file that is gone). POSIX: flock(2); Windows: LockFileEx. Held for
// as long as the object lives.
class ProcessLock {
 public:
  enum State {
    Locked,
    // Another process held it for the whole wait.
    TimedOut,
    // No lock could be taken for another reason: no lock file could be
    // opened there (a read-only folder, another user's file we may not
    // open), it is no regular file (a folder, a FIFO, a link, dangling or
    // not), or the file system refuses locks. The caller must not write
    // unlocked: reason() says why.
    Unavailable,
  };
  ProcessLock(const std::filesystem::path& lockFile, int waitMs);
  ~ProcessLock();
  ProcessLock(const ProcessLock&) = delete;
  ProcessLock& operator=(const ProcessLock&) = delete;

  State state() const { return state_; }
  // Unavailable: the system's text for the refusal, or "Not a regular file";
  // error() its code (0 for "Not a regular file").
  const std::string& reason() const { return reason_; }
  int error() const { return error_; }

 private:
  void Refuse(int error);
  std::intptr_t handle_ = -1;
  State state_ = Unavailable;
  std::string reason_;
  int error_ = 0;
};

// Whether a system error code says that access was refused: the folder or
// the file may not be written (POSIX EACCES, EPERM, EROFS; Windows access
// denied, a write-protected medium).
bool IsAccessDenial(int error);

// The folder under which the per-user copies of settings live; empty when
// the system names none. Windows: the local application data folder (the
// known folder FOLDERID_LocalAppData); POSIX: $XDG_CONFIG_HOME when it is
// an absolute path, else the home folder's ".config".
std::filesystem::path UserSettingsRoot();

// The per-user copy of the settings file of a program in exeFolder, under
// root (UserSettingsRoot). Windows: what its file virtualisation gives a
// 32-bit program without a manifest, root\VirtualStore\<exeFolder without
// its drive>\Config.ini; POSIX: root/ZURAvozodoz/Config.ini, one for all
// copies of the program.
std::filesystem::path PerUserConfigFile(const std::filesystem::path& root, const std::filesystem::path& exeFolder);

// The user's pictures folder (Windows: the known folder FOLDERID_Pictures;
// POSIX: `xdg-user-dir PICTURES` when that tool exists and names a folder,
// else the home folder); empty when there is none.
std::filesystem::path PicturesFolder();

}  // namespace settings_platform

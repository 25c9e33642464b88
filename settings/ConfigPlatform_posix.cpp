// The settings layer on POSIX: flock(2) on the lock file, the XDG folders.
#include "settings/ConfigPlatform.h"

#include "fileio/ErrorText.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;

namespace settings_platform {

namespace {

// The home folder: $HOME, else the user database's entry.
fs::path HomeFolder() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return fs::path(home);
  struct passwd entry {};
  struct passwd* found = nullptr;
  std::string buffer(16384, '\0');
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return fs::path(found->pw_dir);
  return {};
}

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

// What `xdg-user-dir PICTURES` prints, without its line end; empty when the
// tool is missing or fails.
fs::path AskXdgUserDir() {
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  char program[] = "xdg-user-dir";
  char which[] = "PICTURES";
  char* argv[] = {program, which, nullptr};
  pid_t child = -1;
  const int started = posix_spawnp(&child, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  std::string output;
  if (started == 0) {
    char chunk[4096];
    for (;;) {
      const ssize_t got = ::read(pipeEnds[0], chunk, sizeof chunk);
      if (got > 0) {
        if (output.size() < 65536) output.append(chunk, size_t(got));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      break;
    }
  }
  ::close(pipeEnds[0]);
  if (started != 0) return {};
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) output.pop_back();
  return fs::path(output);
}

}  // namespace

ProcessLock::ProcessLock(const fs::path& lockFile, int waitMs) {
  // No link is followed and no FIFO waited for; a lock file we may only
  // read locks as well (flock needs no write access).
  const int flags = O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY;
  int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | flags, 0666);
  if (fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM || errno == EISDIR)) {
    const int created = errno;
    fd = ::open(lockFile.c_str(), O_RDONLY | flags);
    // No file to read either: the reason is the creation's.
    if (fd < 0 && errno == ENOENT) errno = created;
  }
  if (fd < 0) {
    Refuse(errno == ELOOP ? 0 : errno);
    return;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    Refuse(0);
    ::close(fd);
    return;
  }
  handle_ = fd;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      state_ = Locked;
      return;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      // A file system without locks: no write can be kept apart.
      Refuse(errno);
      return;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      state_ = TimedOut;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void ProcessLock::Refuse(int error) {
  error_ = error;
  reason_ = error ? SystemErrorText(error) : "Not a regular file";
}

bool IsAccessDenial(int error) { return error == EACCES || error == EPERM || error == EROFS; }

ProcessLock::~ProcessLock() {
  if (handle_ >= 0) ::close(int(handle_));  // closing releases the lock
}

fs::path UserSettingsRoot() {
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/') return fs::path(config);
  const fs::path home = HomeFolder();
  return home.empty() ? fs::path() : home / ".config";
}

fs::path PerUserConfigFile(const fs::path& root, const fs::path&) {
  if (root.empty()) return {};
  return root / "ZURAvozodoz" / "Config.ini";
}

fs::path PicturesFolder() {
  const fs::path asked = AskXdgUserDir();
  if (asked.is_absolute() && IsFolder(asked)) return asked;
  const fs::path home = HomeFolder();
  return IsFolder(home) ? home : fs::path();
}

}  // namespace settings_platform

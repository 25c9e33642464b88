#include "fileio/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

// Owns the temporary: closes the descriptor and unlinks the file unless the
// rename has consumed it.
struct TempFile {
  int fd = -1;
  std::string path;
  bool renamed = false;
  ~TempFile() {
    if (fd >= 0) ::close(fd);
    if (!path.empty() && !renamed) ::unlink(path.c_str());
  }
};

[[noreturn]] void Fail(AtomicWriteError::Stage stage, int error, const std::filesystem::path& target) {
  throw AtomicWriteError(stage, error, AbsoluteText(target) + ": " + SystemErrorText(error));
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

std::string SystemErrorText(int error) {
  std::string text = std::strerror(error);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
    text.pop_back();
  return text;
}

std::string AbsoluteText(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return (ec ? path : absolute).string();
}

void ReplaceFileAtomically(const std::filesystem::path& requested, const void* data, size_t size) {
  // A symbolic link keeps pointing at the replaced file: replace its target,
  // not the link itself.
  std::filesystem::path target = requested;
  std::error_code linkError;
  if (std::filesystem::is_symlink(requested, linkError)) {
    const std::filesystem::path resolved = std::filesystem::weakly_canonical(requested, linkError);
    if (!linkError) target = resolved;
  }
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");

  mode_t mode = NewFileMode();
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) Fail(AtomicWriteError::Create, EISDIR, target);
    if (::access(target.c_str(), W_OK) != 0) Fail(AtomicWriteError::Create, errno, target);
    mode = existing.st_mode & 07777;
  }

  TempFile temp;
  std::string pattern = (folder / ("." + target.filename().string() + kTempMarker + "XXXXXX")).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  temp.fd = ::mkstemp(name.data());
  if (temp.fd < 0) Fail(AtomicWriteError::Create, errno, target);
  temp.path = name.data();
  if (::fchmod(temp.fd, mode) != 0) Fail(AtomicWriteError::Create, errno, target);

  const auto* bytes = static_cast<const unsigned char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(temp.fd, bytes + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(AtomicWriteError::Write, errno, target);
    }
    if (n == 0) Fail(AtomicWriteError::Write, ENOSPC, target);
    done += size_t(n);
  }
  if (::fsync(temp.fd) != 0) Fail(AtomicWriteError::Sync, errno, target);
  const int fd = temp.fd;
  temp.fd = -1;
  if (::close(fd) != 0) Fail(AtomicWriteError::Sync, errno, target);

  if (::rename(temp.path.c_str(), target.c_str()) != 0) Fail(AtomicWriteError::Rename, errno, target);
  temp.renamed = true;

  // Make the rename itself durable; a failure here no longer risks the data.
  const int dirfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirfd >= 0) {
    ::fsync(dirfd);
    ::close(dirfd);
  }
}

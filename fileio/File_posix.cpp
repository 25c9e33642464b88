// File on POSIX: descriptors, read(2) and write(2).
#include "fileio/File.h"
#include "fileio/FileIdentity_posix.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>


namespace {

FileError::Kind KindOf(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return FileError::NotFound;
    case EEXIST: return FileError::Exists;
    case EISDIR: return FileError::IsFolder;
    default: return FileError::Other;
  }
}

// Callers pass errno by value, so it is read before unwinding closes a File, which could change
// it.
[[noreturn]] void Fail(int error) { throw FileError(KindOf(error), error); }

int Descriptor(std::intptr_t handle) { return int(handle); }

}  // namespace

FileIdentity IdentityOf(const struct stat& info) {
  FileIdentity identity;
  identity.device = std::uint64_t(info.st_dev);
  identity.number = std::uint64_t(info.st_ino);
  identity.size = std::uint64_t(info.st_size);
  // Widened before multiplying, so a narrower time_t cannot overflow; 2 s and 5 ns give
  // 2000000005.
  identity.modified = std::int64_t(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
  identity.changed = std::int64_t(info.st_ctim.tv_sec) * 1'000'000'000 + info.st_ctim.tv_nsec;
  return identity;
}

namespace {

}  // namespace

void File::CloseQuietly(std::intptr_t handle) { ::close(Descriptor(handle)); }

File File::OpenForReading(const std::filesystem::path& path) {
  // O_NONBLOCK: opening a FIFO must not wait for a writer. It has no effect
  // on a regular file, and is cleared again below all the same.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) Fail(errno);
  // Owned from here on, so each throw below closes the descriptor.
  File file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0) Fail(errno);
  // A read-only open of a folder succeeds on POSIX, so the folder shows only in the mode, and
  // EISDIR is supplied by hand.
  if (S_ISDIR(info.st_mode)) throw FileError(FileError::IsFolder, EISDIR);
  if (!S_ISREG(info.st_mode)) throw FileError(FileError::NotRegular, 0);
  const int flags = ::fcntl(fd, F_GETFL);
  // F_SETFL replaces the status flags as a whole, hence the read first and the removal of one bit.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) Fail(errno);
  return file;
}

File File::CreateOrTruncate(const std::filesystem::path& path) {
  // The mode counts only for a new file; an existing one keeps its permissions and is emptied by
  // the open itself.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) Fail(errno);
  return File(fd);
}

File File::CreateNew(const std::filesystem::path& path) {
  // O_EXCL makes the test and the creation one step; a symbolic link at the name, even a dangling
  // one, also gives EEXIST.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) Fail(errno);
  return File(fd);
}

std::uint64_t File::Size() const {
  struct stat info {};
  if (::fstat(Descriptor(handle_), &info) != 0) Fail(errno);
  return std::uint64_t(info.st_size);
}

FileIdentity File::Identity() const {
  struct stat info {};
  if (::fstat(Descriptor(handle_), &info) != 0) Fail(errno);
  return IdentityOf(info);
}

std::size_t File::ReadSome(unsigned char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(Descriptor(handle_), data, size);
    if (n >= 0) return std::size_t(n);
    if (errno != EINTR) Fail(errno);
  }
}

std::size_t File::WriteSome(const unsigned char* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::write(Descriptor(handle_), data, size);
    if (n > 0) return std::size_t(n);
    // A write of 0 sets no errno, so the code is given here; returning 0 would keep WriteAll
    // looping forever.
    if (n == 0) Fail(ENOSPC);
    if (errno != EINTR) Fail(errno);
  }
}

void File::SetPermissions(std::uint32_t mode) {
  // The mask drops the file type bits of a full st_mode: 0100644 becomes 0644. Unlike the mode at
  // creation, this one is not cut by the umask.
  if (::fchmod(Descriptor(handle_), mode_t(mode & 07777)) != 0) Fail(errno);
}

void File::Sync() {
  if (::fsync(Descriptor(handle_)) != 0) Fail(errno);
}

void File::Close() {
  const int fd = Descriptor(handle_);
  // Cleared before the close, so that when Fail throws, the destructor does not close the same
  // number again, which may by then belong to another open file.
  handle_ = kNoHandle;
  // After EINTR the descriptor is gone on Linux; the data went to the kernel.
  if (::close(fd) != 0 && errno != EINTR) Fail(errno);
}


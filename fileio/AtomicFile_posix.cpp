// ReplaceFileAtomically on POSIX: every step relative to a descriptor of the
// target's folder (openat, renameat, unlinkat, fsync of the folder), the
// temporary flock'ed from its creation to its rename.
#include "fileio/AtomicFile.h"

#include <cerrno>
#include <utility>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include "fileio/AtomicFileParts.h"
#include "fileio/FileIdentity_posix.h"

using atomic_file::Fail;
using atomic_file::FailBecause;
namespace fs = std::filesystem;

namespace {

// A folder's descriptor, closed when the object goes.
class FolderFd {
 public:
  explicit FolderFd(const fs::path& folder) : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~FolderFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool SameEntry(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Opens a regular file of folder for reading without following a link and
// without waiting (a FIFO put there meanwhile); -1 for anything else.
int OpenEntry(int folder, const std::string& name, const struct stat& expected) {
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !SameEntry(info, expected)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The temporary, named `name` in `folder`. A second descriptor of the same
// open file holds the flock until the object goes, so the lock outlives the
// close that reports the write's errors and covers the rename. Unless
// renamed, the name is removed while the lock is still held.
struct TempFile {
  int folder = -1;
  std::string name;
  File file;
  File lock;
  bool renamed = false;
  ~TempFile() {
    if (file.IsOpen()) file = File();
    if (!name.empty() && !renamed) ::unlinkat(folder, name.c_str(), 0);
  }
};

void CreateTemporary(TempFile& temp, int folder, const std::string& prefix, const fs::path& target) {
  for (int attempt = 0; attempt < atomic_file::kNameAttempts; ++attempt) {
    const std::string name = prefix + atomic_file::RandomLetters();
    const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      Fail(AtomicWriteError::Create, errno, target);
    }
    File file = File::Adopt(fd);
    // A file system without flock (rare) writes unlocked; a cleaner there
    // cannot lock either, so it removes nothing.
    ::flock(fd, LOCK_EX);
    // A cleaner that came between the creation and the lock has removed the
    // name: start again with a fresh one.
    struct stat mine {}, named {};
    if (::fstat(fd, &mine) != 0 || ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 ||
        !SameEntry(mine, named))
      continue;
    const int lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lock < 0) {
      const int error = errno;
      ::unlinkat(folder, name.c_str(), 0);
      Fail(AtomicWriteError::Create, error, target);
    }
    temp.folder = folder;
    temp.name = name;
    temp.file = std::move(file);
    temp.lock = File::Adopt(lock);
    return;
  }
  Fail(AtomicWriteError::Create, EEXIST, target);
}

// A temporary whose writer is gone: its lock is free. Checked again by
// identity before the unlink, so a name reused meanwhile is left alone.
void RemoveIfStale(int folder, const std::string& name) {
  struct stat named {};
  if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) return;
  int fd = OpenEntry(folder, name, named);
  if (fd < 0) fd = ::openat(folder, name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return;
  const File file = File::Adopt(fd);
  struct stat locked {};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return;
  if (::fstat(fd, &locked) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameEntry(locked, named))
    ::unlinkat(folder, name.c_str(), 0);
}

void RemoveStaleTemporaries(int folder) {
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir))
    if (IsTemporaryName(entry->d_name)) names.push_back(entry->d_name);
  ::closedir(dir);
  for (const std::string& name : names) RemoveIfStale(folder, name);
}

// Whether folder/name is the entry the source was opened by: the same folder
// (by identity, so two spellings of one path agree) and the same name.
bool NamesSource(int folder, const std::string& name, const SourceFile& source) {
  if (name != source.path.filename().native()) return false;
  const FolderFd sourceFolder(atomic_file::FolderOf(source.path));
  struct stat a {}, b {};
  return sourceFolder.get() >= 0 && ::fstat(folder, &a) == 0 && ::fstat(sourceFolder.get(), &b) == 0 &&
         SameEntry(a, b);
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

// The user.* extended attributes of the file being replaced. One we may not
// read (mode 0200) keeps none.
Attributes UserAttributes(int folder, const std::string& name, const struct stat& expected) {
  Attributes attributes;
  const int fd = OpenEntry(folder, name, expected);
  if (fd < 0) return attributes;
  const File file = File::Adopt(fd);
  const ssize_t length = ::flistxattr(fd, nullptr, 0);
  if (length <= 0) return attributes;
  std::string names(size_t(length), '\0');
  const ssize_t got = ::flistxattr(fd, names.data(), names.size());
  if (got <= 0) return attributes;
  names.resize(size_t(got));
  for (size_t at = 0; at < names.size();) {
    const std::string key = names.c_str() + at;
    at += key.size() + 1;
    if (key.compare(0, 5, "user.") != 0) continue;
    const ssize_t size = ::fgetxattr(fd, key.c_str(), nullptr, 0);
    if (size < 0) continue;
    std::string value(size_t(size), '\0');
    const ssize_t read = ::fgetxattr(fd, key.c_str(), value.data(), value.size());
    if (read < 0) continue;
    value.resize(size_t(read));
    attributes.emplace_back(key, std::move(value));
  }
  return attributes;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The file that is replaced: the entry the caller named, or the target of
// the symbolic link the caller named.
struct Target {
  fs::path path;
  std::string name;
  bool exists = false;
  struct stat info {};
};

// Finds what `requested` names and refuses anything but a regular file or
// a name that is free; a link is followed to a regular file only.
Target Resolve(const fs::path& requested, int folder, const std::string& name) {
  Target target;
  target.path = requested;
  target.name = name;
  if (::fstatat(folder, name.c_str(), &target.info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno != ENOENT) Fail(AtomicWriteError::Create, errno, requested);
    return target;
  }
  if (S_ISLNK(target.info.st_mode)) {
    std::error_code error;
    const fs::path resolved = fs::canonical(requested, error);
    if (error) FailBecause(AtomicWriteError::Create, kDanglingLink, requested);
    target.path = resolved;
    target.name = resolved.filename().native();
    if (::stat(resolved.c_str(), &target.info) != 0)
      FailBecause(AtomicWriteError::Create, kDanglingLink, requested);
  }
  if (S_ISDIR(target.info.st_mode)) Fail(AtomicWriteError::Create, EISDIR, requested);
  if (!S_ISREG(target.info.st_mode)) FailBecause(AtomicWriteError::Create, kNotRegularFile, requested);
  target.exists = true;
  return target;
}

}  // namespace

void ReplaceFileAtomically(const fs::path& requested, const void* data, size_t size, const SourceFile* source) {
  const std::string requestedName = requested.filename().native();
  if (requestedName.empty() || requestedName == "." || requestedName == "..")
    Fail(AtomicWriteError::Create, EISDIR, requested);
  const FolderFd requestedFolder(atomic_file::FolderOf(requested));
  if (requestedFolder.get() < 0) Fail(AtomicWriteError::Create, errno, requested);
  const bool namesSource = source && NamesSource(requestedFolder.get(), requestedName, *source);

  const Target target = Resolve(requested, requestedFolder.get(), requestedName);
  const bool followed = target.path != requested;
  const FolderFd linkedFolder(followed ? atomic_file::FolderOf(target.path) : fs::path());
  const int folder = followed ? linkedFolder.get() : requestedFolder.get();
  if (folder < 0) Fail(AtomicWriteError::Create, errno, requested);

  // The source itself must still be there as it was read, at the end as now.
  const bool mustBeSource =
      source && (namesSource || (target.exists && IdentityOf(target.info).SameFile(source->identity)));
  if (mustBeSource && (!target.exists || IdentityOf(target.info) != source->identity))
    FailBecause(AtomicWriteError::Changed, kSourceChanged, requested);

  mode_t mode = NewFileMode();
  Attributes attributes;
  if (target.exists) {
    // Without a write bit a file is read-only for everyone, root included.
    if ((target.info.st_mode & 0222) == 0) Fail(AtomicWriteError::Create, EACCES, requested);
    if (::faccessat(folder, target.name.c_str(), W_OK, 0) != 0) Fail(AtomicWriteError::Create, errno, requested);
    // A copy that gains another owner's rights is no replacement.
    mode = target.info.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID);
    attributes = UserAttributes(folder, target.name, target.info);
  }

  const long nameMax = ::fpathconf(folder, _PC_NAME_MAX);
  TempFile temp;
  CreateTemporary(temp, folder, TemporaryPrefix(target.name, nameMax > 0 ? std::size_t(nameMax) : 255), requested);
  AtomicWriteError::Stage stage = AtomicWriteError::Create;
  try {
    const int fd = int(temp.file.NativeHandle());
    if (target.exists) {
      // Owner and group where we may (root); else the group alone where we
      // belong to it; else ours, as for any new file.
      if (::fchown(fd, target.info.st_uid, target.info.st_gid) != 0) ::fchown(fd, uid_t(-1), target.info.st_gid);
    }
    temp.file.SetPermissions(mode);
    stage = AtomicWriteError::Write;
    for (const auto& [key, value] : attributes)
      if (::fsetxattr(fd, key.c_str(), value.data(), value.size(), 0) != 0) throw FileError(FileError::Other, errno);
    temp.file.WriteAll(data, size);
    stage = AtomicWriteError::Sync;
    temp.file.Sync();
    temp.file.Close();
  } catch (const FileError& e) {
    Fail(stage, e.code, requested);
  }

  if (mustBeSource) {
    struct stat now {};
    if (::fstatat(folder, target.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || IdentityOf(now) != source->identity)
      FailBecause(AtomicWriteError::Changed, kSourceChanged, requested);
  }
  if (::renameat(folder, temp.name.c_str(), folder, target.name.c_str()) != 0)
    Fail(AtomicWriteError::Rename, errno, requested);
  temp.renamed = true;
  // Makes the rename itself durable; a failure here no longer risks the data.
  ::fsync(folder);
  RemoveStaleTemporaries(folder);
}

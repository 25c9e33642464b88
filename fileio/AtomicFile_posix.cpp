// ReplaceFileAtomically on POSIX: every step relative to a descriptor of the
// target's folder (openat, renameat, unlinkat, fsync of the folder), the
// temporary flock'ed from its creation to its rename.
#include "fileio/AtomicFile.h"

#include <cerrno>
#include <climits>
#include <memory>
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
  explicit FolderFd(int fd) : fd_(fd) {}
  ~FolderFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  FolderFd(const FolderFd&) = delete;
  FolderFd& operator=(const FolderFd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// The marks of a temporary of ours (IsOurTemporary): its mode from its
// creation until its final mode goes on, and an extended attribute from its
// creation until after its rename (where the file system keeps them), so
// that a writer killed at any moment before the rename leaves a marked
// temporary. A photo whose writer was killed just after the rename keeps
// the attribute, which nothing shows and no replacement copies.
constexpr mode_t kTempMode = S_ISVTX | S_IRUSR | S_IWUSR;
constexpr const char* kTempAttribute = "user.zuravozodoz.temporary";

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
    const int fd = ::openat(folder, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, kTempMode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      Fail(AtomicWriteError::Create, errno, target);
    }
    File file = File::Adopt(fd);
    // The mark of a temporary of ours (IsOurTemporary); a file system that
    // keeps no such mode leaves it unmarked, and no cleaner removes it.
    ::fchmod(fd, kTempMode);
    ::fsetxattr(fd, kTempAttribute, "1", 1, 0);
    // A file system without flock (rare) writes unlocked; a cleaner there
    // cannot lock either, so it removes nothing.
    ::flock(fd, LOCK_EX);
    // A cleaner that came between the creation and the lock has removed the
    // name: start again with a fresh one.
    struct stat mine {}, named {};
    if (::fstat(fd, &mine) != 0) {
      const int error = errno;
      ::unlinkat(folder, name.c_str(), 0);
      Fail(AtomicWriteError::Create, error, target);
    }
    if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0) {
      const int error = errno;
      if (error == ENOENT) continue;
      ::unlinkat(folder, name.c_str(), 0);
      Fail(AtomicWriteError::Create, error, target);
    }
    if (!SameEntry(mine, named)) continue;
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

// Whether the file is a temporary that this program's writer made: ours,
// one name, with write permission, and a mark the writer gives it at its
// creation (mode 01600: the sticky bit, which means nothing on a regular
// file, and the owner's read and write bits alone; or kTempAttribute),
// which a user's own file or a copy does not carry.
bool IsOurTemporary(int fd, const struct stat& info) {
  if (!S_ISREG(info.st_mode) || info.st_uid != ::geteuid() || info.st_nlink != 1 || !(info.st_mode & S_IWUSR))
    return false;
  if ((info.st_mode & 07777) == kTempMode) return true;
  char value = 0;
  return fd >= 0 && ::fgetxattr(fd, kTempAttribute, &value, 1) == 1 && value == '1';
}

// A temporary whose writer is gone: its lock is free. Checked again by
// identity before the unlink, so a name reused meanwhile is left alone.
// Returns whether it is one of ours that a writer still holds.
bool RemoveIfStale(int folder, const std::string& name) {
  struct stat named {};
  if (::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) return false;
  const int fd = OpenEntry(folder, name, named);
  if (fd < 0) return false;
  const File file = File::Adopt(fd);
  struct stat locked {};
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return ::fstat(fd, &locked) == 0 && IsOurTemporary(fd, locked);
  if (::fstat(fd, &locked) == 0 && ::fstatat(folder, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
      SameEntry(locked, named) && IsOurTemporary(fd, locked))
    ::unlinkat(folder, name.c_str(), 0);
  return false;
}

void RemoveStaleTemporaries(int folder) {
  struct stat info {};
  if (::fstat(folder, &info) != 0 || !atomic_file::CleaningDue(std::uint64_t(info.st_dev), std::uint64_t(info.st_ino)))
    return;
  const int fd = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir))
    if ((entry->d_type == DT_REG || entry->d_type == DT_UNKNOWN) && IsTemporaryName(entry->d_name))
      names.push_back(entry->d_name);
  ::closedir(dir);
  bool metHeld = false;
  for (const std::string& name : names) metHeld |= RemoveIfStale(folder, name);
  atomic_file::CleaningDone(std::uint64_t(info.st_dev), std::uint64_t(info.st_ino), metHeld);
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

// Whether a failed attribute call means "this file system keeps none".
bool NoAttributesHere(int error) { return error == ENOTSUP || error == EOPNOTSUPP; }

// The user.* extended attributes of the file being replaced; throws the
// system's error when they cannot be read, so that none is dropped
// silently. One we may not read at all (mode 0200) keeps none: they are not
// ours to read.
Attributes UserAttributes(int folder, const std::string& name, const struct stat& expected, const fs::path& target) {
  Attributes attributes;
  const int fd = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == EACCES) return attributes;
    atomic_file::FailAbout(AtomicWriteError::Create, errno, kUnreadableAttributes, target);
  }
  const File file = File::Adopt(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0)
    atomic_file::FailAbout(AtomicWriteError::Create, errno, kUnreadableAttributes, target);
  // Another file put there since it was looked at: its attributes are not
  // the ones of the file that was checked.
  if (!S_ISREG(info.st_mode) || !SameEntry(info, expected))
    FailBecause(AtomicWriteError::Changed, kSourceChanged, target);
  std::string names;
  for (int attempt = 0;; ++attempt) {
    const ssize_t length = ::flistxattr(fd, nullptr, 0);
    if (length < 0 && NoAttributesHere(errno)) return attributes;
    if (length < 0) atomic_file::FailAbout(AtomicWriteError::Create, errno, kUnreadableAttributes, target);
    if (length == 0) return attributes;
    names.assign(size_t(length), '\0');
    const ssize_t got = ::flistxattr(fd, names.data(), names.size());
    if (got >= 0) {
      names.resize(size_t(got));
      break;
    }
    // ERANGE: the list grew in between; asked again.
    if (errno != ERANGE || attempt == 8)
      atomic_file::FailAbout(AtomicWriteError::Create, errno, kUnreadableAttributes, target);
  }
  for (size_t at = 0; at < names.size();) {
    const std::string key = names.c_str() + at;
    at += key.size() + 1;
    if (key.compare(0, 5, "user.") != 0 || key == kTempAttribute) continue;
    std::string value;
    for (int attempt = 0;; ++attempt) {
      const ssize_t size = ::fgetxattr(fd, key.c_str(), nullptr, 0);
      ssize_t read = -1;
      if (size >= 0) {
        value.assign(size_t(size), '\0');
        read = ::fgetxattr(fd, key.c_str(), value.data(), value.size());
      }
      if (read >= 0) {
        value.resize(size_t(read));
        attributes.emplace_back(key, std::move(value));
        break;
      }
      if (errno == ENODATA) break;  // removed in between: nothing to keep
      if (errno != ERANGE || attempt == 8)
        atomic_file::FailAbout(AtomicWriteError::Create, errno, kUnreadableAttributes, target);
    }
  }
  return attributes;
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// The file that is replaced: the entry the caller named, or the regular
// file that the symbolic link the caller named leads to, as a folder
// descriptor and a name in it.
struct Target {
  int folder = -1;  // the caller's folder, or linked's
  std::unique_ptr<FolderFd> linked;
  std::string name;
  bool exists = false;
  struct stat info {};
};

// Whether a link in folder may be followed: as the kernel's protected
// symbolic links have it, a link in a sticky world-writable folder (a
// shared drop folder, /tmp) only when it is ours or the folder owner's.
bool MayFollow(int folder, const struct stat& link) {
  struct stat info {};
  if (::fstat(folder, &info) != 0) return false;
  const bool shared = (info.st_mode & S_ISVTX) && (info.st_mode & S_IWOTH);
  return !shared || link.st_uid == ::geteuid() || link.st_uid == info.st_uid;
}

// Finds what `requested` names and refuses anything but a regular file or
// a name that is free. A link is followed one step at a time by the kernel
// (the folder part of its text opened relative to the link's folder, so the
// kernel's own rules apply on the way) and only where MayFollow allows; the
// last part is never followed blindly, only looked at and renamed over.
void Resolve(Target& target, const fs::path& requested, int folder, const std::string& name) {
  target.folder = folder;
  target.name = name;
  for (int hop = 0;; ++hop) {
    if (::fstatat(target.folder, target.name.c_str(), &target.info, AT_SYMLINK_NOFOLLOW) != 0) {
      if (hop > 0 && (errno == ENOENT || errno == ENOTDIR))
        FailBecause(AtomicWriteError::Create, kDanglingLink, requested);
      if (errno != ENOENT) Fail(AtomicWriteError::Create, errno, requested);
      return;
    }
    if (!S_ISLNK(target.info.st_mode)) break;
    if (hop == 40) Fail(AtomicWriteError::Create, ELOOP, requested);
    if (!MayFollow(target.folder, target.info)) FailBecause(AtomicWriteError::Create, kForeignLink, requested);
    std::string text(PATH_MAX, '\0');
    const ssize_t length = ::readlinkat(target.folder, target.name.c_str(), text.data(), text.size());
    if (length < 0) Fail(AtomicWriteError::Create, errno, requested);
    text.resize(size_t(length));
    const fs::path linked(text);
    const std::string linkedName = linked.filename().native();
    if (linkedName.empty() || linkedName == "." || linkedName == "..") Fail(AtomicWriteError::Create, EISDIR, requested);
    const std::string linkedFolder = linked.has_parent_path() ? linked.parent_path().native() : std::string(".");
    const int fd = ::openat(target.folder, linkedFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) FailBecause(AtomicWriteError::Create, kDanglingLink, requested);
      Fail(AtomicWriteError::Create, errno, requested);
    }
    target.linked = std::make_unique<FolderFd>(fd);
    target.folder = fd;
    target.name = linkedName;
  }
  if (S_ISDIR(target.info.st_mode)) Fail(AtomicWriteError::Create, EISDIR, requested);
  if (!S_ISREG(target.info.st_mode)) FailBecause(AtomicWriteError::Create, kNotRegularFile, requested);
  target.exists = true;
}

}  // namespace

void ReplaceFileAtomically(const fs::path& requested, const void* data, size_t size, const SourceFile* source) {
  const std::string requestedName = requested.filename().native();
  if (requestedName.empty() || requestedName == "." || requestedName == "..")
    Fail(AtomicWriteError::Create, EISDIR, requested);
  const FolderFd requestedFolder(atomic_file::FolderOf(requested));
  if (requestedFolder.get() < 0) {
    if (errno == ENOENT || errno == ENOTDIR) atomic_file::FailFolderGone(errno, requested);
    Fail(AtomicWriteError::Create, errno, requested);
  }
  const bool namesSource = source && NamesSource(requestedFolder.get(), requestedName, *source);

  Target target;
  Resolve(target, requested, requestedFolder.get(), requestedName);
  const int folder = target.folder;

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
    if (::faccessat(folder, target.name.c_str(), W_OK, AT_SYMLINK_NOFOLLOW) != 0)
      Fail(AtomicWriteError::Create, errno, requested);
    // A copy that gains another owner's rights is no replacement.
    mode = target.info.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID);
    attributes = UserAttributes(folder, target.name, target.info, requested);
  }

  const long nameMax = ::fpathconf(folder, _PC_NAME_MAX);
  TempFile temp;
  CreateTemporary(temp, folder, TemporaryPrefix(target.name, nameMax > 0 ? std::size_t(nameMax) : 255), requested);
  AtomicWriteError::Stage stage = AtomicWriteError::Create;
  try {
    const int fd = int(temp.file.NativeHandle());
    stage = AtomicWriteError::Write;
    for (const auto& [key, value] : attributes)
      if (::fsetxattr(fd, key.c_str(), value.data(), value.size(), 0) != 0) throw FileError(FileError::Other, errno);
    temp.file.WriteAll(data, size);
    // Owner, group and mode go on last, before the flush that makes them
    // durable: until then the temporary is ours and carries the mark that
    // lets a later cleaner know it (IsOurTemporary). Owner and group where
    // we may (root); else the group alone where we belong to it; else ours,
    // as for any new file.
    if (target.exists && ::fchown(fd, target.info.st_uid, target.info.st_gid) != 0 &&
        ::fchown(fd, uid_t(-1), target.info.st_gid) != 0) {
      // Neither was allowed: the temporary keeps our owner and group.
    }
    temp.file.SetPermissions(mode);
    stage = AtomicWriteError::Sync;
    temp.file.Sync();
    temp.file.Close();
  } catch (const FileError& e) {
    Fail(stage, e.code, requested);
  }

  if (mustBeSource) {
    struct stat now {};
    if (::fstatat(folder, target.name.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0) {
      // Gone is a change; any other failure is an error of its own, not a
      // sign that the photo changed.
      if (errno != ENOENT) Fail(AtomicWriteError::Rename, errno, requested);
      FailBecause(AtomicWriteError::Changed, kSourceChanged, requested);
    }
    if (IdentityOf(now) != source->identity)
      FailBecause(AtomicWriteError::Changed, kSourceChanged, requested);
  }
  if (::renameat(folder, temp.name.c_str(), folder, target.name.c_str()) != 0)
    Fail(AtomicWriteError::Rename, errno, requested);
  temp.renamed = true;
  // The mark goes once the name is the photo's (through the lock's
  // descriptor of the same file).
  ::fremovexattr(int(temp.lock.NativeHandle()), kTempAttribute);
  // Makes the rename itself durable; a failure here no longer risks the data.
  ::fsync(folder);
  RemoveStaleTemporaries(folder);
}

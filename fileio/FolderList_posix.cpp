#include "fileio/FolderList.h"

#include <cerrno>
#include <cstdio>
#include <memory>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// d_type when the file system reports it; links and unknown types are
// resolved with stat, so a link to a folder counts as a folder.
bool EntryIsDir(int dirFd, const dirent* entry) {
  if (entry->d_type == DT_DIR) return true;
  if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return false;
  struct stat info {};
  return ::fstatat(dirFd, entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

template <typename Visit>
bool ScanFolder(const fs::path& folder, Visit visit) {
  DirHandle dir(::opendir(folder.c_str()));
  if (!dir) return false;
  const int fd = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;  // hidden, and "." and ".."
    if (!visit(fd, entry)) break;
  }
  return true;
}

}  // namespace

bool ListFolder(const fs::path& folder, bool foldersOnly, std::vector<FolderItem>& items) {
  items.clear();
  return ScanFolder(folder, [&](int fd, const dirent* entry) {
    const bool isDir = EntryIsDir(fd, entry);
    if (!foldersOnly || isDir) items.push_back({fs::path(entry->d_name), isDir});
    return true;
  });
}

bool HasSubfolders(const fs::path& folder) {
  bool found = false;
  ScanFolder(folder, [&](int fd, const dirent* entry) {
    found = EntryIsDir(fd, entry);
    return !found;
  });
  return found;
}

bool ReadEntryFacts(const fs::path& folder, const fs::path& name, EntryFacts& facts) {
  // Joined as text: a listing asks this for every row, and building a
  // std::filesystem::path splits it into components each time.
  std::string path = folder.native();
  if (!path.empty() && path.back() != '/') path += '/';
  path += name.native();
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  facts.size = int64_t(info.st_size);
  facts.modified = int64_t(info.st_mtime);
  return true;
}

bool RenameEntry(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without RENAME_NOREPLACE: look first, then rename.
  struct stat info {};
  if (::lstat(to.c_str(), &info) == 0) return false;
  return ::rename(from.c_str(), to.c_str()) == 0;
}

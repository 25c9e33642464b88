// ReplaceFileAtomically on POSIX: a temporary beside the target, fsync,
// rename(2), fsync of the folder.
#include "fileio/AtomicFile.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

#include "fileio/AtomicFileParts.h"

using atomic_file::Fail;
namespace fs = std::filesystem;

void atomic_file::RemoveTemporary(const fs::path& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

namespace {

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::size_t NameMax(const fs::path& folder) {
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? std::size_t(limit) : 255;
}

}  // namespace

void ReplaceFileAtomically(const fs::path& requested, const void* data, size_t size) {
  // A symbolic link keeps pointing at the replaced file: replace its target,
  // not the link itself.
  fs::path target = requested;
  std::error_code linkError;
  if (fs::is_symlink(requested, linkError)) {
    const fs::path resolved = fs::weakly_canonical(requested, linkError);
    if (!linkError) target = resolved;
  }
  const fs::path folder = atomic_file::FolderOf(target);

  mode_t mode = NewFileMode();
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) Fail(AtomicWriteError::Create, EISDIR, target);
    if (::access(target.c_str(), W_OK) != 0) Fail(AtomicWriteError::Create, errno, target);
    // A copy that gains another owner's rights is no replacement.
    mode = existing.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID);
  }

  atomic_file::TempFile temp;
  atomic_file::CreateTemporary(temp, folder, TemporaryPrefix(target.filename().string(), NameMax(folder)), target,
                               EEXIST);
  AtomicWriteError::Stage stage = AtomicWriteError::Create;
  try {
    temp.file.SetPermissions(mode);
    stage = AtomicWriteError::Write;
    temp.file.WriteAll(data, size);
    stage = AtomicWriteError::Sync;
    temp.file.Sync();
    temp.file.Close();
  } catch (const FileError& e) {
    Fail(stage, e.code, target);
  }

  if (::rename(temp.path.c_str(), target.c_str()) != 0) Fail(AtomicWriteError::Rename, errno, target);
  temp.renamed = true;
  // Make the rename itself durable; a failure here no longer risks the data.
  File::SyncFolder(folder);
}

// ReplaceFileAtomically on POSIX: a temporary beside the target, fsync,
// rename(2), fsync of the folder.
#include "fileio/AtomicFile.h"

#include <cerrno>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "fileio/ErrorText.h"
#include "fileio/File.h"

namespace {

namespace fs = std::filesystem;

// Owns the temporary: removes it unless the rename has consumed it. The
// File member closes it first.
struct TempFile {
  fs::path path;
  File file;
  bool renamed = false;
  ~TempFile() {
    if (file.IsOpen()) file = File();
    std::error_code ec;
    if (!path.empty() && !renamed) fs::remove(path, ec);
  }
};

[[noreturn]] void Fail(AtomicWriteError::Stage stage, int error, const fs::path& target) {
  throw AtomicWriteError(stage, error, AbsoluteText(target) + ": " + SystemErrorText(error));
}

mode_t NewFileMode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::size_t NameMax(const fs::path& folder) {
  const long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? std::size_t(limit) : 255;
}

// Creates a temporary with a fresh random name from prefix, as mkstemp does.
void CreateTemporary(TempFile& temp, const fs::path& folder, const std::string& prefix, const fs::path& target) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device seed;
  std::minstd_rand random(seed());
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = prefix;
    for (std::size_t i = 0; i < kTempRandomLength; ++i) name += kLetters[pick(random)];
    try {
      temp.file = File::CreateNew(folder / name);
      temp.path = folder / name;
      return;
    } catch (const FileError& e) {
      if (e.kind != FileError::Exists) Fail(AtomicWriteError::Create, e.code, target);
    }
  }
  Fail(AtomicWriteError::Create, EEXIST, target);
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
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");

  mode_t mode = NewFileMode();
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode)) Fail(AtomicWriteError::Create, EISDIR, target);
    if (::access(target.c_str(), W_OK) != 0) Fail(AtomicWriteError::Create, errno, target);
    // A copy that gains another owner's rights is no replacement.
    mode = existing.st_mode & 07777 & ~mode_t(S_ISUID | S_ISGID);
  }

  TempFile temp;
  CreateTemporary(temp, folder, TemporaryPrefix(target.filename().string(), NameMax(folder)), target);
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

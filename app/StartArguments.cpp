#include "app/StartArguments.h"

#include <algorithm>
#include <system_error>

#include "fileio/PathText.h"

namespace fs = std::filesystem;

StartCommandLine::StartCommandLine(int argc, char** argv) : given_(argv, argv + std::max(argc, 0)) {}

std::vector<fs::path> StartCommandLine::Arguments(int argc, char** argv) const {
  const std::vector<fs::path> all = start_platform::GivenArguments(given_);
  if (all.size() != given_.size()) return {all.begin() + std::min<size_t>(1, all.size()), all.end()};
  // The application object takes its options out by moving the pointers that
  // stay: what is left of argv is a subsequence of the pointers given.
  std::vector<fs::path> kept;
  size_t at = 1;
  for (int a = 1; a < argc; ++a) {
    while (at < given_.size() && given_[at] != argv[a]) ++at;
    if (at == given_.size()) break;
    kept.push_back(all[at++]);
  }
  return kept;
}

namespace {

enum class Kind { Other, Folder, Photo };

Kind KindOf(const fs::path& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (ec) return Kind::Other;
  if (fs::is_directory(status)) return Kind::Folder;
  if (fs::is_regular_file(status) && IsPhotoName(FileNamePart(path))) return Kind::Photo;
  return Kind::Other;
}

// The same folder by name, or (another spelling: letter case, a short name,
// a link) by the file system.
bool SameFolder(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return a == b || fs::equivalent(a, b, ec);
}

}  // namespace

OpenRequest OpenRequestFor(const std::vector<fs::path>& names) {
  OpenRequest request;
  bool folderOnly = false;
  for (const fs::path& name : names) {
    std::error_code ec;
    const fs::path path = name.empty() ? fs::path() : fs::absolute(name, ec);
    const Kind kind = path.empty() || ec ? Kind::Other : KindOf(path);
    const fs::path normal = WithoutTrailingSeparator(path.lexically_normal());
    if (request.folder.empty() && kind == Kind::Folder) {
      request.folder = normal;
      folderOnly = true;
    } else if (request.folder.empty() && kind == Kind::Photo) {
      request.folder = normal.parent_path();
      request.photos.push_back(normal);
    } else if (!folderOnly && kind == Kind::Photo && SameFolder(normal.parent_path(), request.folder)) {
      if (std::find(request.photos.begin(), request.photos.end(), normal) == request.photos.end())
        request.photos.push_back(normal);
    } else {
      ++request.leftOut;
    }
  }
  return request;
}

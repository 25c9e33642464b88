#include "fileio/PathText.h"

namespace fs = std::filesystem;

namespace {

// The platform's separators: "/" on POSIX; "\" and "/" on Windows, where
// the trailing one added is "\".
bool IsSeparator(fs::path::value_type c) { return c == fs::path::preferred_separator || c == '/'; }

}  // namespace

fs::path WithTrailingSeparator(const fs::path& folder) {
  const fs::path::string_type& text = folder.native();
  if (text.empty() || IsSeparator(text.back())) return folder;
  return fs::path(text + fs::path::preferred_separator);
}

fs::path WithoutTrailingSeparator(const fs::path& folder) {
  fs::path::string_type text = folder.native();
  const std::size_t root = folder.root_path().native().size();
  while (text.size() > root && IsSeparator(text.back())) text.pop_back();
  return fs::path(text);
}

fs::path AppendName(const fs::path& folder, const fs::path& name) { return fs::path(folder.native() + name.native()); }

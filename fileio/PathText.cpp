#include "fileio/PathText.h"

namespace fs = std::filesystem;

fs::path WithTrailingSeparator(const fs::path& folder) {
  const fs::path::string_type& text = folder.native();
  if (text.empty() || text.back() == fs::path::preferred_separator) return folder;
  return fs::path(text + fs::path::preferred_separator);
}

fs::path WithoutTrailingSeparator(const fs::path& folder) {
  fs::path::string_type text = folder.native();
  const std::size_t root = folder.root_path().native().size();
  while (text.size() > root && text.back() == fs::path::preferred_separator) text.pop_back();
  return fs::path(text);
}

fs::path AppendName(const fs::path& folder, const fs::path& name) { return fs::path(folder.native() + name.native()); }

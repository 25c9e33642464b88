#include "fileio/PathText.h"

#include <string>
#include <type_traits>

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

bool IsPhotoName(const fs::path& name) {
  const fs::path::string_type text = FileNamePart(name).native();
  const std::size_t dot = text.rfind('.');
  if (dot == fs::path::string_type::npos) return false;
  std::string ext;
  for (std::size_t i = dot; i < text.size(); ++i) {
    // Only ASCII letters fold; any other unit (a byte of UTF-8 or GBK, a
    // UTF-16 unit above 0x7F) is no letter of the two extensions.
    const auto unit = static_cast<std::make_unsigned_t<fs::path::value_type>>(text[i]);
    if (unit > 0x7F) return false;
    char c = char(unit);
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    ext.push_back(c);
  }
  return ext == ".JPG" || ext == ".JPEG";
}

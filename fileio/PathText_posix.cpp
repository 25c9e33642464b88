// POSIX: a path is a byte string, and the settings file holds those bytes.
#include "fileio/PathText.h"

namespace fs = std::filesystem;

std::string StoredText(const fs::path& path) { return path.native(); }

std::string MessageText(const fs::path& path) { return path.native(); }

fs::path PathFromStored(const std::string& text) { return fs::path(text); }

fs::path ShortPathForm(const fs::path&) { return {}; }

fs::path SpelledAsStored(const fs::path& path) { return path; }

fs::path FileNamePart(const fs::path& source) {
  const std::string& text = source.native();
  return fs::path(text.substr(text.rfind('/') + 1));
}

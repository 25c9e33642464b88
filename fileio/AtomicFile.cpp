// The platform-independent rules of the crash-safe replacement.
#include "fileio/AtomicFile.h"

#include <algorithm>
#include <cstring>

namespace {

std::size_t Room(std::size_t nameMax) {
  const std::size_t fixed = 1 + std::strlen(kTempMarker) + kTempRandomLength;
  return nameMax > fixed ? nameMax - fixed : 0;
}

}  // namespace

std::string TemporaryPrefix(std::string_view fileName, std::size_t nameMax) {
  return "." + std::string(fileName.substr(0, Room(nameMax))) + kTempMarker;
}

std::wstring TemporaryPrefix(std::wstring_view fileName, std::size_t nameMax) {
  std::size_t keep = std::min(fileName.size(), Room(nameMax));
  if (keep > 0 && keep < fileName.size() && fileName[keep - 1] >= 0xD800 && fileName[keep - 1] <= 0xDBFF) --keep;
  std::wstring prefix = L"." + std::wstring(fileName.substr(0, keep));
  for (const char* c = kTempMarker; *c; ++c) prefix += wchar_t(*c);
  return prefix;
}

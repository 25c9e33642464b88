// The platform-independent rules of the crash-safe replacement.
#include "fileio/AtomicFile.h"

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
  const std::size_t room = Room(nameMax);
  std::size_t units = 0, bytes = 0;
  while (units < fileName.size()) {
    const wchar_t c = fileName[units];
    const bool pair = c >= 0xD800 && c <= 0xDBFF && units + 1 < fileName.size();
    const std::size_t width = pair ? 2 : 1;
    const std::size_t utf8 = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
    if (units + width > room || bytes + utf8 > room) break;
    units += width;
    bytes += utf8;
  }
  std::wstring prefix = L"." + std::wstring(fileName.substr(0, units));
  for (const char* c = kTempMarker; *c; ++c) prefix += wchar_t(*c);
  return prefix;
}

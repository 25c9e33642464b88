// The platform-independent rules of the crash-safe replacement.
#include "fileio/AtomicFile.h"

#include <cstring>

std::string TemporaryPrefix(std::string_view fileName, std::size_t nameMax) {
  const std::size_t fixed = 1 + std::strlen(kTempMarker) + kTempRandomLength;
  const std::size_t room = nameMax > fixed ? nameMax - fixed : 0;
  return "." + std::string(fileName.substr(0, room)) + kTempMarker;
}

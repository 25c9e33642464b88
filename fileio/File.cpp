#include "fileio/File.h"

std::uint64_t FileSizeOrZero(const std::filesystem::path& path) {
  try {
    return File::OpenForReading(path).Size();
  } catch (const FileError&) {
    return 0;
  }
}

// What the end-to-end tests take from the platform, one file per platform
// (EndToEndPlatform_<platform>.cpp).
#pragma once

#include <cstdint>
#include <filesystem>

namespace e2e_test {

namespace fs = std::filesystem;

// A photo's name that the system's code page cannot hold, and an output
// folder's name as the platform meets such names. shownWhole: the texts
// shown hold the name without a replacement character.
struct UnheldNames {
  fs::path photo;
  fs::path outFolder;
  bool shownWhole;
};
UnheldNames PlatformUnheldNames();

// The file's last write time in seconds since the epoch, read by other means
// than the program's own listing; -1 when it cannot be read.
int64_t ModifiedSeconds(const fs::path& file);

}  // namespace e2e_test

#include "EndToEndPlatform.h"

#include <sys/stat.h>

namespace e2e_test {

// "照片 01.jpg" and "输出" in GBK, as a zip or a USB stick from Windows
// names them: the path keeps these bytes from the listing to the files;
// only the texts shown hold U+FFFD.
UnheldNames PlatformUnheldNames() { return {"\xd5\xd5\xc6\xac 01.jpg", "\xca\xe4\xb3\xf6", false}; }

int64_t ModifiedSeconds(const fs::path& file) {
  struct stat info {};
  return ::stat(file.c_str(), &info) == 0 ? int64_t(info.st_mtime) : int64_t(-1);
}

}  // namespace e2e_test

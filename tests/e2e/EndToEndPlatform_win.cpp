#include "EndToEndPlatform.h"

#include <QDateTime>
#include <QFileInfo>

#include "ui/PathDisplay.h"

namespace e2e_test {

// Windows names are UTF-16: a photo named outside GBK (Korean, an emoji)
// goes through every step and shows as it is. The output folder is stored
// in Config.ini in the code page, so it stays within GBK: a name outside
// it would come back with "?" in its place.
UnheldNames PlatformUnheldNames() { return {L"사진 \U0001F600 01.jpg", L"输出 目录", true}; }

int64_t ModifiedSeconds(const fs::path& file) {
  const QFileInfo info(DisplayText(file));
  return info.exists() ? info.lastModified().toSecsSinceEpoch() : int64_t(-1);
}

}  // namespace e2e_test

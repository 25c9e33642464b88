#include "AppPlatform.h"

namespace app_test {

// "사진 01.jpg": outside GBK, so the ANSI argv holds "?" for it.
std::string UnheldPhotoName() { return "사진 01.jpg"; }

const bool kNamesIgnoreCase = true;

}  // namespace app_test

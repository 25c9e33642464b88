#include "AppPlatform.h"

namespace app_test {

// "照片 01.jpg" in GBK.
std::string UnheldPhotoName() { return "\xd5\xd5\xc6\xac 01.jpg"; }

const bool kNamesIgnoreCase = false;

}  // namespace app_test

// What the tests of app/ take from the platform, one file per platform
// (AppPlatform_<platform>.cpp).
#pragma once

#include <string>

namespace app_test {

// A photo's name, as the bytes fs::u8path takes, that a text conversion
// would lose: POSIX GBK bytes that are no UTF-8 (a USB stick from Windows);
// Windows Korean, which code page 936 cannot hold.
std::string UnheldPhotoName();

// Whether the file system takes a name in any letter case as the same
// (Windows), so that "PHOTOS" names the folder "photos".
extern const bool kNamesIgnoreCase;

}  // namespace app_test

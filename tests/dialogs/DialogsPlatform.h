// What the dialog tests take from the platform, one file per platform
// (DialogsPlatform_<platform>.cpp).
#pragma once

#include <QString>

namespace dialogs_test {

// A program every system of the platform has, by its full path.
QString ALocalProgram();

}  // namespace dialogs_test

/*
 * Gives the POSIX build its ALocalProgram, the shell's full path.
 */
#include "DialogsPlatform.h"

namespace dialogs_test {

QString ALocalProgram() { return QStringLiteral("/bin/sh"); }

}  // namespace dialogs_test

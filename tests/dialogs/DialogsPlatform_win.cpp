/*
 * Gives the Windows build its ALocalProgram, the command interpreter's full path.
 */
#include "DialogsPlatform.h"

namespace dialogs_test {

QString ALocalProgram() { return QStringLiteral("C:\\windows\\system32\\cmd.exe"); }

}  // namespace dialogs_test

// The identity of a file from its handle information; for the file layer's
// Windows parts only.
#pragma once

#include <windows.h>

#include "fileio/File.h"

FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& info);

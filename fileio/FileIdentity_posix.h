// The identity of a file from its stat record; for the file layer's POSIX
// parts only.
#pragma once

#include <sys/stat.h>

#include "fileio/File.h"

FileIdentity IdentityOf(const struct stat& info);

// SystemErrorText on POSIX: strerror for an errno value.
#include "fileio/ErrorText.h"

#include <cstring>

std::string SystemErrorText(int error) { return TrimmedReason(std::strerror(error)); }

// The identity of a file from its handle; for the file layer's Windows parts
// only.
#pragma once

#include <windows.h>

#include "fileio/File.h"

// The identity of the open file behind handle (which needs attribute read
// access), and its attributes when asked; false with GetLastError's code
// set when the system cannot tell.
bool IdentityOfHandle(HANDLE handle, FileIdentity& identity, DWORD* attributes = nullptr);

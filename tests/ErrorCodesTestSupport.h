// The system's error codes that the tests expect in FileError::code and
// AtomicWriteError::error, and build expected reasons from with
// SystemErrorText: errno values on POSIX, GetLastError values on Windows.
// Where the two systems name a failure differently, so do these.
#pragma once

#ifndef _WIN32
#include <cerrno>
#endif

namespace zur_test {

#ifdef _WIN32
inline constexpr int kNoSuchFileCode = 2;        // ERROR_FILE_NOT_FOUND: the folder exists, the file not
inline constexpr int kNoSuchFolderCode = 3;      // ERROR_PATH_NOT_FOUND: a folder on the way is missing
inline constexpr int kAccessDeniedCode = 5;      // ERROR_ACCESS_DENIED
inline constexpr int kIsFolderCode = 5;          // a folder opened as a file: "access denied" too
inline constexpr int kSharingViolationCode = 32; // ERROR_SHARING_VIOLATION: held open by another handle
inline constexpr int kDiskFullCode = 112;        // ERROR_DISK_FULL
// No device refuses writes as a full disk does.
inline constexpr const char* kFullDevice = nullptr;
#else
inline constexpr int kNoSuchFileCode = ENOENT;
inline constexpr int kNoSuchFolderCode = ENOENT;
inline constexpr int kAccessDeniedCode = EACCES;
inline constexpr int kIsFolderCode = EISDIR;
inline constexpr int kDiskFullCode = ENOSPC;
// Opens, and refuses every write with ENOSPC.
inline constexpr const char* kFullDevice = "/dev/full";
#endif

}  // namespace zur_test

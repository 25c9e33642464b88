// Texts for error messages: the system's reason for an error code, and a
// path as the user is shown it.
#pragma once

#include <filesystem>
#include <string>

// The operating system's text for an error code (errno on POSIX, a
// GetLastError value on Windows, there in UTF-8), without trailing blanks,
// line breaks or full stops (see TrimmedReason).
std::string SystemErrorText(int error);

// text without its trailing blanks, line breaks and full stops ("." and the
// ideographic "。").
std::string TrimmedReason(std::string text);

// Absolute form of a path for messages (against the current directory); the
// path as given when it cannot be made absolute.
std::string AbsoluteText(const std::filesystem::path& path);

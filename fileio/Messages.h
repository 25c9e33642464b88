// The core's own message texts, each written once: the reasons of its own
// that file operations give where no system call failed, and the codec's
// (imaging/) messages of its own. The system's texts come from ErrorText.h.
#pragma once

// Reasons of a file message (FailureDetail::reason in imaging/Imaging.h).
inline constexpr const char* kNotRegularFile = "Not a regular file";
inline constexpr const char* kDanglingLink = "Dangling symbolic link";
inline constexpr const char* kSourceChanged = "It changed while it was being recompressed";
inline constexpr const char* kForeignLink =
    "It is a symbolic link that another user made in a shared folder, which is not followed";
inline constexpr const char* kUnreadableAttributes = "Its extended attributes cannot be read";

// The codec's messages.
inline constexpr const char* kOutOfMemoryMessage = "Out of memory while expanding memory stream";
inline constexpr const char* kStreamReadError = "Stream read error";

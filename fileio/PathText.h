// Every conversion between a file-system path and its text, and the rules
// that work on a path's text: the trailing separator, the file-name part
// and the photo-name rule.
//
// A path keeps its exact native form from the folder listing to the file
// calls: only what a person reads is converted, and that conversion may
// lose characters (the Qt side, ui/PathDisplay.h). The stored text is what
// "Config.ini" holds: the bytes of the system's code page, which on POSIX
// are the path's own bytes, whatever they are.
//
// The bodies that differ between systems live in PathText_<platform>.cpp.
#pragma once

#include <filesystem>
#include <string>

// The path as the settings file stores it, and back. POSIX: the native
// bytes unchanged both ways, so a name that is not valid UTF-8 survives.
// Windows: the ANSI code page (GetACP(), GBK on Chinese Windows); a
// character it lacks is stored as "?".
std::string StoredText(const std::filesystem::path& path);
std::filesystem::path PathFromStored(const std::string& text);

// The short (8.3) form of an existing path where its volume keeps one
// (Windows: GetShortPathNameW, which may also give the path unchanged);
// empty where there is none (POSIX, which has no short names, or a path
// that does not exist).
std::filesystem::path ShortPathForm(const std::filesystem::path& path);

// An existing path spelled as its file system stores it, so that two
// spellings of one folder compare equal. Windows: the drive letter in
// capitals and each element's long name in its stored letter case (looked
// up one element at a time, so a junction or link is not followed); from
// the first element that cannot be looked up, the rest stays as given.
// POSIX: unchanged, since names there are exact.
std::filesystem::path SpelledAsStored(const std::filesystem::path& path);

// The path as a message of the core shows it: the native bytes on POSIX,
// UTF-8 on Windows (converted from UTF-16; a lone surrogate becomes U+FFFD).
std::string MessageText(const std::filesystem::path& path);

// The trailing-separator rule: a non-empty folder whose text does not end
// with the platform's separator gets one; an empty folder stays empty (so
// a file name appended to it stays a bare name). "/" stays "/".
std::filesystem::path WithTrailingSeparator(const std::filesystem::path& folder);

// A folder as the picker reports it: no final separator, except for a
// root, which keeps its single one ("/"; on Windows "E:\").
std::filesystem::path WithoutTrailingSeparator(const std::filesystem::path& folder);

// What follows the last separator of the source's text (on Windows also the
// last "/" or ":"); empty when the text ends with one.
std::filesystem::path FileNamePart(const std::filesystem::path& source);

// folder + file name, concatenated as texts: no separator is inserted.
std::filesystem::path AppendName(const std::filesystem::path& folder, const std::filesystem::path& name);

// The photo rule: a file-name part ending in ".jpg" or ".jpeg", ASCII
// letters in any case. The name alone decides, so a folder "f.jpg" passes.
bool IsPhotoName(const std::filesystem::path& name);

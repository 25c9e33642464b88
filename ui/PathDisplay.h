// A path as a person reads it, and a name a person typed as a path: the
// only conversions between std::filesystem::path and QString. The text
// shown may lose characters (POSIX: bytes that are not UTF-8 show as
// U+FFFD), so it is never turned back into a path: code that needs the
// file keeps the path itself beside its text.
#pragma once

#include <filesystem>
#include <optional>
#include <QString>
#include <QUrl>

QString DisplayText(const std::filesystem::path& path);

// For names the user typed and for paths that Qt itself reports (the home
// and desktop folders): POSIX gets the UTF-8 bytes, Windows the UTF-16
// text with "/" made "\".
std::filesystem::path PathFromDisplay(const QString& text);

// The name an in-place edit stands for: `typed` is the user's edit of
// DisplayText(stored). Where the shown text does not turn back into stored
// (POSIX bytes that are not UTF-8), the unchanged start and end of the text
// keep their stored bytes and only the edited middle is the typed text;
// nullopt when that middle holds a U+FFFD, which would stand for no byte the
// user could have meant. The result always shows as `typed`.
std::optional<std::filesystem::path> EditedName(const std::filesystem::path& stored, const QString& typed);

// The file a local file URL (a drop's text/uri-list) names, whole: POSIX the
// bytes its percent-encoding stands for, also when they are no UTF-8;
// Windows its UTF-16 path, a share's host included. nullopt for any other
// URL.
std::optional<std::filesystem::path> PathFromLocalUrl(const QUrl& url);

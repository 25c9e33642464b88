#include "ui/PathDisplay.h"

#include <string>
#include <QDir>

namespace fs = std::filesystem;

namespace {
// Native paths are UTF-16 on Windows (lossless both ways) and bytes on
// POSIX, taken as UTF-8 as Qt does for file names. The overload that
// matches path::string_type is the one used.
QString FromNative(const std::wstring& text) { return QString::fromStdWString(text); }
QString FromNative(const std::string& text) { return QString::fromUtf8(text.data(), qsizetype(text.size())); }

// Qt reports Windows paths with "/"; the system's own separator is "\\".
void ToNative(const QString& text, std::wstring& out) { out = QDir::toNativeSeparators(text).toStdWString(); }
void ToNative(const QString& text, std::string& out) { out = text.toStdString(); }
}  // namespace

QString DisplayText(const fs::path& path) { return FromNative(path.native()); }

fs::path PathFromDisplay(const QString& text) {
  fs::path::string_type native;
  ToNative(text, native);
  return fs::path(std::move(native));
}

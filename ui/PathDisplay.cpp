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

// A file URL's path as the native string: the decoded UTF-16 on Windows;
// on POSIX the bytes behind the percent-encoding, which Qt's decoded text
// would have replaced where they are no UTF-8. A host other than the local
// one names no file of this system there.
bool FromLocalUrl(const QUrl& url, std::wstring& out) {
  out = QDir::toNativeSeparators(url.toLocalFile()).toStdWString();
  return true;
}
bool FromLocalUrl(const QUrl& url, std::string& out) {
  const QString host = url.host();
  if (!host.isEmpty() && host != QStringLiteral("localhost")) return false;
  const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
  out.assign(bytes.constData(), size_t(bytes.size()));
  return true;
}
}  // namespace

QString DisplayText(const fs::path& path) { return FromNative(path.native()); }

fs::path PathFromDisplay(const QString& text) {
  fs::path::string_type native;
  ToNative(text, native);
  return fs::path(std::move(native));
}

std::optional<fs::path> EditedName(const fs::path& stored, const QString& typed) {
  const QString shown = DisplayText(stored);
  if (PathFromDisplay(shown) == stored) return PathFromDisplay(typed);
  const fs::path::string_type& bytes = stored.native();
  // Where the stored name splits cleanly, as Qt decodes it, into the text
  // before and after `chars` shown characters; npos when it does not.
  const auto split = [&](qsizetype chars) -> size_t {
    for (size_t at = 0; at <= bytes.size(); ++at)
      if (FromNative(bytes.substr(0, at)) == shown.left(chars) && FromNative(bytes.substr(at)) == shown.mid(chars))
        return at;
    return fs::path::string_type::npos;
  };
  qsizetype prefix = 0;
  while (prefix < shown.size() && prefix < typed.size() && shown[prefix] == typed[prefix]) ++prefix;
  qsizetype suffix = 0;
  while (suffix < shown.size() - prefix && suffix < typed.size() - prefix &&
         shown[shown.size() - 1 - suffix] == typed[typed.size() - 1 - suffix])
    ++suffix;
  size_t start = split(prefix);
  while (start == fs::path::string_type::npos) start = split(--prefix);
  size_t end = split(shown.size() - suffix);
  while (end == fs::path::string_type::npos || end < start) end = split(shown.size() - --suffix);
  const QString middle = typed.mid(prefix, typed.size() - prefix - suffix);
  if (middle.contains(QChar::ReplacementCharacter)) return std::nullopt;
  fs::path::string_type name = bytes.substr(0, start);
  fs::path::string_type edited;
  ToNative(middle, edited);
  name += edited;
  name += bytes.substr(end);
  return fs::path(std::move(name));
}

std::optional<fs::path> PathFromLocalUrl(const QUrl& url) {
  if (!url.isLocalFile()) return std::nullopt;
  fs::path::string_type native;
  if (!FromLocalUrl(url, native) || native.empty()) return std::nullopt;
  return fs::path(std::move(native));
}

#include "ui/UiCommon.h"

#include <cstring>
#include <optional>
#include <QCoreApplication>
#include <QFile>

std::filesystem::path ToPath(const QString& text) {
  const QByteArray bytes = QFile::encodeName(text);
  return std::filesystem::path(std::string(bytes.constData(), size_t(bytes.size())));
}

QString FromPath(const std::filesystem::path& path) {
  const std::string& bytes = path.native();
  return QFile::decodeName(QByteArray(bytes.data(), qsizetype(bytes.size())));
}

QImage ToQImage(const Bitmap& bitmap) {
  if (bitmap.empty()) return QImage();
  QImage image(bitmap.width, bitmap.height, QImage::Format_RGB888);
  const size_t stride = size_t(bitmap.width) * 3;
  for (int32_t y = 0; y < bitmap.height; ++y)
    std::memcpy(image.scanLine(y), bitmap.pixels.data() + size_t(y) * stride, stride);
  return image;
}

namespace {
std::optional<std::filesystem::path>& FolderOverride() {
  static std::optional<std::filesystem::path> folder;
  return folder;
}
}  // namespace

std::filesystem::path ExecutableFolder() {
  if (FolderOverride()) return *FolderOverride();
  return ToPath(QCoreApplication::applicationDirPath());
}

void SetExecutableFolderForTests(const std::filesystem::path& folder) { FolderOverride() = folder; }

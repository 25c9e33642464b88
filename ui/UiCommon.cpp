/*
 * Copies bitmaps into Qt images and ties the wait cursor to a scope.
 */
#include "ui/UiCommon.h"

#include <cstring>

#include <QApplication>

QImage ToQImage(const Bitmap& bitmap) {
  if (bitmap.empty()) return QImage();
  QImage image(bitmap.width, bitmap.height, QImage::Format_RGB888);
  // Source rows are packed: width 5 takes 15 bytes, 16 in the QImage.
  const size_t stride = size_t(bitmap.width) * 3;
  for (int32_t y = 0; y < bitmap.height; ++y)
    std::memcpy(image.scanLine(y), bitmap.pixels.data() + size_t(y) * stride, stride);
  return image;
}

BusyCursor::BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
// Pops one entry of Qt's cursor stack, so scopes can nest.
BusyCursor::~BusyCursor() { QApplication::restoreOverrideCursor(); }

#include "app/ShellFolder.h"

#include <QByteArray>

QString NameExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
  if (dot < 0 || dot < slash) return QString();
  return name.mid(dot);
}

bool IsPhotoName(const QString& name) {
  // ASCII-only upper-casing, as the rule compares bytes, not letters.
  QByteArray ext = NameExtension(name).toLatin1();
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return ext == ".JPG" || ext == ".JPEG";
}

QString SelectionStatusText(int selected) {
  return QStringLiteral("选定 ") + QString::number(selected) + QStringLiteral(" 个图片,按住[Shift]或[Ctrl]键进行多选。");
}

QString FileNameForTyped(const QString& typed, const QString& shown, const QString& fileName) {
  const QString hidden = NameExtension(fileName);
  if (!hidden.isEmpty() && shown != fileName && fileName == shown + hidden) return typed + hidden;
  return typed;
}

/*
 * Builds strings from its arguments alone, with no state; the rename helper relies on the
 * extension helper.
 */
#include "app/ShellFolder.h"

QString NameExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
  if (dot < 0 || dot < slash) return QString();
  return name.mid(dot);
}

QString SelectionStatusText(int selected) {
  return QStringLiteral("选定 ") + QString::number(selected) + QStringLiteral(" 个图片,按住[Shift]或[Ctrl]键进行多选。");
}

QString LeftOutStatusText(int leftOut) {
  return QStringLiteral("已略过 %1 项：只能打开一个文件夹，或同一文件夹中的照片").arg(leftOut);
}

QString FileNameForTyped(const QString& typed, const QString& shown, const QString& fileName) {
  const QString hidden = NameExtension(fileName);
  // File "a.jpg" shown as "a" and typed "b" gives "b.jpg"; shown in full as "a.jpg", it gives
  // plain "b".
  if (!hidden.isEmpty() && shown != fileName && fileName == shown + hidden) return typed + hidden;
  return typed;
}

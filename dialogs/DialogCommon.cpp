#include "dialogs/DialogCommon.h"

#include <algorithm>
#include <QFile>
#include <QFontMetrics>
#include <QScreen>

void CentreOnDesktop(QDialog* dialog) {
  if (QScreen* desktop = dialog->screen()) {
    QRect frame = dialog->frameGeometry();
    frame.moveCenter(desktop->availableGeometry().center());
    dialog->move(frame.topLeft());
  }
}

QLabel* PlaceLabel(QWidget* parent, const QString& text, int left, int top, int width, int height) {
  auto* label = new QLabel(text, parent);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  const QFontMetrics metrics(label->font());
  label->setGeometry(left, top, std::max(width, metrics.horizontalAdvance(text)), std::max(height, metrics.height()));
  return label;
}

QString PathFromSetting(const std::string& value) {
  return QFile::decodeName(QByteArray(value.data(), qsizetype(value.size())));
}

std::string SettingFromPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

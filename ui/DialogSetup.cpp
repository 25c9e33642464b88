#include "ui/DialogSetup.h"

#include <QPalette>

#include "ui/Desktop.h"
#include "ui/Fonts.h"
#include "ui/PathDisplay.h"

void SetUpDialog(QDialog* dialog, const QString& objectName, const QString& title, QSize size) {
  dialog->setObjectName(objectName);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setModal(true);
  dialog->setWindowTitle(title);
  dialog->setFont(SongTiFont());
  dialog->setFixedSize(size);
  // Windows: a frame without sizing borders, whose resize cursors would do
  // nothing (other platforms ignore the hint).
  dialog->setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
  IgnoreEscape(dialog);
  CentreOnDesktopWhenShown(dialog);
}

QWidget* AddHeaderBand(QDialog* dialog, int height) {
  auto* band = new QWidget(dialog);
  band->setObjectName(QStringLiteral("Panel1"));
  band->setGeometry(0, 0, dialog->width(), height);
  // White whatever the theme, so its texts are dark whatever the theme too.
  QPalette white = band->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    white.setColor(group, QPalette::Window, Qt::white);
    white.setColor(group, QPalette::WindowText, group == QPalette::Disabled ? QColor(0x6d, 0x6d, 0x6d) : QColor(Qt::black));
  }
  band->setPalette(white);
  band->setAutoFillBackground(true);
  return band;
}

TOutPathField::TOutPathField(QLineEdit* edit) : edit_(edit) { edit_->setReadOnly(true); }

void TOutPathField::ReadStored(const ConfigLocation& location) { SetFolder(ReadOutPath(location)); }

void TOutPathField::SetFolder(const std::filesystem::path& folder) {
  folder_ = folder;
  edit_->setText(DisplayText(folder));
}

bool TOutPathField::Browse(QWidget* owner, const QString& text, const FolderCheck& check) {
  std::filesystem::path folder;
  if (!PickOutputFolder(owner, text, folder)) return false;
  // Runs before anything is stored: a throw leaves the old folder in place.
  if (check) check(folder);
  SetFolder(folder);
  return true;
}

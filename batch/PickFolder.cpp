#include "batch/PickFolder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

namespace {
FolderPickerHook& Hook() {
  static FolderPickerHook hook;
  return hook;
}

// A chosen path as the picker reports it: absolute, no final separator
// except for the file-system root.
QString WithoutTrailingSeparator(const QString& path) {
  QString cleaned = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  while (cleaned.size() > 1 && cleaned.endsWith(QLatin1Char('/'))) cleaned.chop(1);
  return cleaned;
}
}  // namespace

void SetFolderPickerHookForTests(FolderPickerHook hook) { Hook() = std::move(hook); }

QString WithTrailingSeparator(const QString& folder) {
  if (folder.isEmpty() || folder.endsWith(QLatin1Char('/'))) return folder;
  return folder + QLatin1Char('/');
}

bool PickFolder(QWidget* owner, const QString& text, const QString& root, QString& folder) {
  if (!QFileInfo(folder).isDir()) folder.clear();
  QString chosen;
  if (Hook()) {
    chosen = Hook()(text);
  } else {
    // The chooser opens at the given folder, else at the root (the desktop)
    // with nothing selected; it is modal to the application while it shows.
    QString start = folder;
    if (start.isEmpty() && !root.isEmpty()) start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    chosen = QFileDialog::getExistingDirectory(owner, text, start, QFileDialog::ShowDirsOnly);
  }
  if (chosen.isEmpty() || !QFileInfo(chosen).isDir()) return false;
  folder = WithoutTrailingSeparator(chosen);
  return true;
}

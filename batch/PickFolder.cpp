#include "batch/PickFolder.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {
FolderPickerHook& Hook() {
  static FolderPickerHook hook;
  return hook;
}
}  // namespace

void SetFolderPickerHookForTests(FolderPickerHook hook) { Hook() = std::move(hook); }

QString WithTrailingSeparator(const QString& folder) {
  if (folder.isEmpty() || folder.endsWith(QLatin1Char('/'))) return folder;
  return folder + QLatin1Char('/');
}

bool PickFolder(QWidget* owner, const QString& text, const QString&, QString& folder) {
  if (!QFileInfo(folder).isDir()) folder.clear();
  const QString chosen = Hook() ? Hook()(text) : QFileDialog::getExistingDirectory(owner, text, QString(), QFileDialog::ShowDirsOnly);
  if (chosen.isEmpty() || !QFileInfo(chosen).isDir()) return false;
  folder = chosen;
  return true;
}

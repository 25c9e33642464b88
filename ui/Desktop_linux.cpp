// Linux: a folder browser of our own, the desktop's URL handler, and the
// executable's folder from /proc.
#include <system_error>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QStandardPaths>

#include "ui/DesktopPlatform.h"
#include "ui/FolderPickerDialog.h"
#include "ui/PathDisplay.h"

namespace fs = std::filesystem;

namespace desktop_platform {

// Nothing to prepare: the Linux desktop's calls need no per-thread set-up.
bool EnterThread() { return false; }
void LeaveThread() {}

fs::path BrowseForFolder(QWidget* owner, const QString& text, const QString&, const fs::path& start) {
  // The tree always starts at the desktop, the only root this system has.
  TFolderPickerDialog dialog(owner, text, start);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.SelectedFolder();
}

void ShellOpen(QWidget*, const QUrl& target) { QDesktopServices::openUrl(target); }

QUrl FolderUrl(const fs::path& folder) {
  const std::string& bytes = folder.native();
  const QByteArray raw(bytes.data(), qsizetype(bytes.size()));
  const QString text = QString::fromUtf8(raw);
  if (text.toUtf8() == raw) return QUrl::fromLocalFile(text);
  // Not UTF-8: the URL carries the bytes percent-encoded, as they are.
  QUrl url;
  url.setScheme(QStringLiteral("file"));
  url.setPath(QString::fromLatin1(raw.toPercentEncoding("/")), QUrl::TolerantMode);
  return url;
}

fs::path ExecutableFolder() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && exe.has_parent_path()) return exe.parent_path();
  return PathFromDisplay(QCoreApplication::applicationDirPath());
}

fs::path DesktopFolder() {
  return PathFromDisplay(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

}  // namespace desktop_platform

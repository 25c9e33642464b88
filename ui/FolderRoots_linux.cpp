// Linux: home, the file system and the mounted volumes, with the style's
// folder icons.
#include <system_error>
#include <QApplication>
#include <QDir>
#include <QStorageInfo>
#include <QStyle>

#include "ui/FolderRoots.h"
#include "ui/PathDisplay.h"

namespace fs = std::filesystem;

namespace {
bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

QIcon StyleIcon(QStyle::StandardPixmap which) {
  auto* style = QApplication::style();
  return style ? style->standardIcon(which) : QIcon();
}
}  // namespace

namespace folder_roots {

std::vector<Entry> FixedEntries() {
  // Like a file manager's desktop: home, the file system, then the other
  // mounted volumes.
  std::vector<Entry> entries;
  const fs::path home = PathFromDisplay(QDir::cleanPath(QDir::homePath()));
  entries.push_back({home.has_filename() ? DisplayText(home.filename()) : DisplayText(home), home, FolderIcon(home), {}});
  entries.push_back({QStringLiteral("/"), fs::path("/"), FolderIcon("/"), {}});
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    const QString mount = volume.rootPath();
    // Real file systems only: a block device behind it, mounted on a folder
    // (containers bind single files such as /etc/hosts from the same device).
    if (!volume.isValid() || !volume.isReady() || mount == QLatin1String("/")) continue;
    if (!volume.device().startsWith("/dev/") || !IsFolder(PathFromDisplay(mount))) continue;
    if (mount.contains(QLatin1String("/."))) continue;
    entries.push_back({volume.displayName(), PathFromDisplay(mount), FolderIcon(PathFromDisplay(mount)), {}});
  }
  return entries;
}

QIcon DesktopIcon() { return StyleIcon(QStyle::SP_DesktopIcon); }

QIcon FolderIcon(const fs::path&) {
  static const QIcon icon = StyleIcon(QStyle::SP_DirClosedIcon);
  return icon;
}

QIcon ItemIcon(const fs::path& item) { return IsFolder(item) ? FolderIcon(item) : StyleIcon(QStyle::SP_FileIcon); }

}  // namespace folder_roots

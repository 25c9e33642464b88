// Linux: home, the file system and the mounted volumes, with the icon
// theme's folder and desktop icons where it has them.
#include <system_error>
#include <QApplication>
#include <QDir>
#include <QStorageInfo>
#include <QStyle>

#include "ui/DrawnIcon.h"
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

// A screen on its stand, for a style without a desktop icon larger than 16
// pixels (Qt's own, when no icon theme is set).
void DrawDesktop(QPainter& p) {
  p.setPen(QPen(QColor(60, 60, 70), 1));
  p.setBrush(QColor(80, 140, 210));
  p.drawRoundedRect(QRectF(1.5, 2.5, 13, 9), 1, 1);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(60, 60, 70));
  p.drawRect(QRectF(7, 12, 2, 2));
  p.drawRect(QRectF(4, 14, 8, 1.5));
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

// Icons that a display scale of up to 400 % can draw crisp: the theme's when
// it has them large enough, else a folder with large pictures (Qt's closed
// folder has only 16 pixels) and a drawn desktop.
QIcon DesktopIcon() {
  static const QIcon icon = [] {
    const QIcon themed = StyleIcon(QStyle::SP_DesktopIcon);
    return ServesSize(themed, 64) ? themed : DrawnIcon(DrawDesktop);
  }();
  return icon;
}

QIcon FolderIcon(const fs::path&) {
  static const QIcon icon = StyleIcon(QStyle::SP_DirIcon);
  return icon;
}

QIcon ItemIcon(const fs::path& item) { return IsFolder(item) ? FolderIcon(item) : StyleIcon(QStyle::SP_FileIcon); }

}  // namespace folder_roots

namespace folder_roots {

// Nothing here waits for a medium: every look is known at once.
Look SlowLook(const fs::path&) { return {}; }

QIcon IconOfLook(const Look&) { return {}; }

}  // namespace folder_roots

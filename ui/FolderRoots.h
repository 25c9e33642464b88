// The platform's part of the folder tree: what stands under the desktop
// node before the desktop's own folders, and the icons of the nodes. One
// body per platform, FolderRoots_<desktop>.cpp.
#pragma once

#include <filesystem>
#include <vector>
#include <QIcon>
#include <QString>

namespace folder_roots {

struct Entry {
  QString name;                // the shell's display name
  std::filesystem::path path;  // empty for a virtual item (the computer)
  QIcon icon;
  std::vector<Entry> children;  // a virtual item's fixed children
  // A virtual item's parsing name (Windows: "::{CLSID}"), by which the
  // photo list asks the shell for its columns; empty for a folder.
  QString virtualName;
};

// Linux: the home folder, "/" and the mounted volumes. Windows: the
// computer, with its drives under it.
std::vector<Entry> FixedEntries();

QIcon DesktopIcon();

// The icon of an ordinary folder's node.
QIcon FolderIcon(const std::filesystem::path& folder);

// The small icon of any file or folder (Windows: the system image list's;
// Linux: the style's file or folder icon).
QIcon ItemIcon(const std::filesystem::path& item);

}  // namespace folder_roots

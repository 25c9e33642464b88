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
  // Whether it has subfolders: -1 not known (the tree asks on a helper
  // thread), 0 or 1 (a drive shows as expandable until it is expanded).
  int hasSubfolders = -1;
  // The name and icon above need no access to the medium; the shell's own,
  // which may wait for it, come from SlowLook on a helper thread.
  bool lookLater = false;
};

// The shell's name and icon of an entry with lookLater (Windows: a drive's
// label and icon, read from its medium), made on a helper thread; may take
// seconds. Empty parts where the shell gave none.
struct Look {
  QString name;
  int icon = -1;  // Windows: the index in the system image list
};
Look SlowLook(const std::filesystem::path& entry);
// The icon of a look, on the user-interface thread; null for none.
QIcon IconOfLook(const Look& look);

// Linux: the home folder, "/" and the mounted volumes. Windows: the
// computer, with its drives under it.
std::vector<Entry> FixedEntries();

QIcon DesktopIcon();

// The icon of an ordinary folder's node, which never reads the folder.
QIcon FolderIcon(const std::filesystem::path& folder);

// The small icon of any file or folder (Windows: the system image list's;
// Linux: the style's file or folder icon).
QIcon ItemIcon(const std::filesystem::path& item);

}  // namespace folder_roots

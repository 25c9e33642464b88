// Windows: what the shell's desktop holds besides the desktop folder's own
// folders (the user's documents, the computer with its drives, the recycle
// bin, the network...), in the shell's order, with its display names and
// small icons from the system image list.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>
#include <initguid.h>  // defines IID_IImageList here
#include <commoncontrols.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <QImage>
#include <QPixmap>

#include "ui/FolderRoots.h"

namespace fs = std::filesystem;

namespace {

// A drive without a medium must not bring up the system's "not ready" box;
// for this thread alone, since helper threads ask the shell too.
class QuietErrors {
 public:
  QuietErrors() { SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &old_); }
  ~QuietErrors() { SetThreadErrorMode(old_, nullptr); }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  DWORD old_ = 0;
};

struct ShellLook {
  QString name;
  QIcon icon;
};

// One icon of the system image lists at every size they hold, small to
// extra large (16, 32 and 48 pixels at 96 dpi): a display scale takes the
// size it asks for, or a larger one scaled down, never 16 pixels blown up.
QIcon SystemIcon(int index) {
  QIcon icon;
  for (int list : {SHIL_SMALL, SHIL_LARGE, SHIL_EXTRALARGE}) {
    IImageList* images = nullptr;
    if (FAILED(SHGetImageList(list, IID_IImageList, reinterpret_cast<void**>(&images))) || !images) continue;
    HICON handle = nullptr;
    if (SUCCEEDED(images->GetIcon(index, ILD_TRANSPARENT, &handle)) && handle) {
      const QImage image = QImage::fromHICON(handle);
      if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
      DestroyIcon(handle);
    }
    images->Release();
  }
  return icon;
}

// Icons by the index of the system's image list: every plain folder shares
// one, so it is converted once.
QIcon CachedIcon(int index) {
  static std::map<int, QIcon> icons;
  const auto found = icons.find(index);
  if (found != icons.end()) return found->second;
  const QIcon icon = SystemIcon(index);
  if (!icon.isNull()) icons.emplace(index, icon);
  return icon;
}

// `item` is a path, or an item list with SHGFI_PIDL in `extra`.
ShellLook LookOf(LPCWSTR item, UINT extra) {
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(item, 0, &info, sizeof info, SHGFI_DISPLAYNAME | SHGFI_SYSICONINDEX | extra)) return {};
  return {QString::fromWCharArray(info.szDisplayName), CachedIcon(info.iIcon)};
}

ShellLook SpecialLook(int folder) {
  LPITEMIDLIST pidl = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, folder, &pidl)) || !pidl) return {};
  ShellLook look = LookOf(reinterpret_cast<LPCWSTR>(pidl), SHGFI_PIDL);
  CoTaskMemFree(pidl);
  return look;
}

// The stock icon of a drive of that type, which needs no access to it.
int DriveTypeIcon(UINT type) {
  SHSTOCKICONID id = SIID_DRIVEFIXED;
  switch (type) {
    case DRIVE_REMOVABLE: id = SIID_DRIVEREMOVE; break;
    case DRIVE_REMOTE: id = SIID_DRIVENET; break;
    case DRIVE_CDROM: id = SIID_DRIVECD; break;
    case DRIVE_RAMDISK: id = SIID_DRIVERAM; break;
    default: break;
  }
  SHSTOCKICONINFO info{};
  info.cbSize = sizeof info;
  if (FAILED(SHGetStockIconInfo(id, SHGSI_SYSICONINDEX, &info))) return -1;
  return info.iSysImageIndex;
}

// The computer's children: its drives, as "C:" with the icon of their type
// at first; the shell's name and icon (the volume's label, an icon from
// the medium) need the medium, which a disconnected network drive or a card
// reader without a card makes the shell wait for: SlowLook asks for them.
std::vector<folder_roots::Entry> Drives() {
  std::vector<folder_roots::Entry> drives;
  // "C:\<nul>D:\<nul><nul>"
  std::wstring roots(GetLogicalDriveStringsW(0, nullptr) + 1, L'\0');
  roots.resize(GetLogicalDriveStringsW(DWORD(roots.size()), roots.data()));
  for (size_t at = 0; at < roots.size();) {
    const std::wstring root(roots.c_str() + at);
    at += root.size() + 1;
    if (root.empty()) break;
    folder_roots::Entry drive{QString::fromStdWString(root.substr(0, 2)), fs::path(root), {}, {}, {}};
    const int icon = DriveTypeIcon(GetDriveTypeW(root.c_str()));
    if (icon >= 0) drive.icon = CachedIcon(icon);
    // Wine has no stock drive icons: the icon the name alone gives.
    if (drive.icon.isNull()) drive.icon = folder_roots::FolderIcon(drive.path);
    // Expandable until expanded, as Explorer shows drives: knowing whether
    // one has folders would mean reading it.
    drive.hasSubfolders = 1;
    drive.lookLater = true;
    drives.push_back(std::move(drive));
  }
  return drives;
}

fs::path SpecialFolderPath(int folder) {
  wchar_t path[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, folder, nullptr, SHGFP_TYPE_CURRENT, path))) return {};
  return fs::path(path).lexically_normal();
}

// The shell's parsing name of a child of `folder` ("::{CLSID}" for a
// virtual item).
QString ParsingName(IShellFolder* folder, LPCITEMIDLIST child) {
  STRRET text{};
  if (FAILED(folder->GetDisplayNameOf(child, SHGDN_FORPARSING, &text))) return {};
  wchar_t buffer[MAX_PATH * 2] = {};
  if (FAILED(StrRetToBufW(&text, child, buffer, UINT(std::size(buffer))))) return {};
  return QString::fromWCharArray(buffer);
}

// An item list owned by COM's allocator.
struct ItemDeleter {
  void operator()(ITEMIDLIST* item) const { CoTaskMemFree(item); }
};
using Item = std::unique_ptr<ITEMIDLIST, ItemDeleter>;

}  // namespace

namespace folder_roots {

std::vector<Entry> FixedEntries() {
  QuietErrors quiet;
  std::vector<Entry> entries;
  IShellFolder* desktop = nullptr;
  if (FAILED(SHGetDesktopFolder(&desktop)) || !desktop) return entries;

  // The desktop's folders, as the shell enumerates them (hidden ones left out).
  std::vector<Item> items;
  IEnumIDList* list = nullptr;
  if (desktop->EnumObjects(nullptr, SHCONTF_FOLDERS, &list) == S_OK && list) {
    LPITEMIDLIST item = nullptr;
    while (list->Next(1, &item, nullptr) == S_OK) items.emplace_back(item);
    list->Release();
  }
  // The shell's order of the desktop's items (its CompareIDs on the name).
  std::stable_sort(items.begin(), items.end(), [desktop](const Item& a, const Item& b) {
    return short(HRESULT_CODE(desktop->CompareIDs(0, a.get(), b.get()))) < 0;
  });

  // The desktop folder's own folders (the user's and the common one's) the
  // tree adds itself, from the desktop folder.
  const fs::path userDesktop = SpecialFolderPath(CSIDL_DESKTOPDIRECTORY);
  const fs::path commonDesktop = SpecialFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY);
  LPITEMIDLIST computer = nullptr;
  SHGetSpecialFolderLocation(nullptr, CSIDL_DRIVES, &computer);
  for (const Item& item : items) {
    LPCITEMIDLIST child = item.get();
    SFGAOF attributes = SFGAO_FOLDER | SFGAO_HIDDEN;
    if (FAILED(desktop->GetAttributesOf(1, &child, &attributes)) || !(attributes & SFGAO_FOLDER) ||
        (attributes & SFGAO_HIDDEN))
      continue;
    wchar_t path[MAX_PATH] = {};
    fs::path folder;
    if (SHGetPathFromIDListW(item.get(), path) && path[0]) folder = fs::path(path).lexically_normal();
    if (!folder.empty() && (folder.parent_path() == userDesktop || folder.parent_path() == commonDesktop)) continue;
    const ShellLook look = LookOf(reinterpret_cast<LPCWSTR>(item.get()), SHGFI_PIDL);
    Entry entry{look.name, folder, look.icon, {}, {}};
    if (folder.empty()) entry.virtualName = ParsingName(desktop, child);
    // A virtual item without a file-system path: the computer holds the
    // drives; the others (recycle bin, network) show no subfolders.
    if (folder.empty() && computer && desktop->CompareIDs(0, item.get(), computer) == 0) entry.children = Drives();
    if (entry.name.isEmpty()) continue;
    entries.push_back(std::move(entry));
  }
  CoTaskMemFree(computer);
  desktop->Release();
  return entries;
}

QIcon DesktopIcon() { return SpecialLook(CSIDL_DESKTOP).icon; }

QIcon FolderIcon(const fs::path& folder) {
  // Asked while the tree paints: the folder icon by the attribute alone,
  // never from the folder itself (a slow drive would stop the painting).
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(folder.c_str(), FILE_ATTRIBUTE_DIRECTORY, &info, sizeof info,
                      SHGFI_SYSICONINDEX | SHGFI_USEFILEATTRIBUTES))
    return {};
  return CachedIcon(info.iIcon);
}

Look SlowLook(const fs::path& entry) {
  // A helper thread of its own: the shell wants COM there too.
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  Look look;
  {
    QuietErrors quiet;
    SHFILEINFOW info{};
    if (SHGetFileInfoW(entry.c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME | SHGFI_SYSICONINDEX)) {
      look.name = QString::fromWCharArray(info.szDisplayName);
      look.icon = info.iIcon;
    }
  }
  if (SUCCEEDED(com)) CoUninitialize();
  return look;
}

QIcon IconOfLook(const Look& look) { return look.icon < 0 ? QIcon() : CachedIcon(look.icon); }

QIcon ItemIcon(const fs::path& item) {
  QuietErrors quiet;
  return LookOf(item.c_str(), 0).icon;
}

}  // namespace folder_roots

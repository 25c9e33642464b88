// Windows: the computer with its drives under the desktop, with the shell's
// display names and small icons.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <map>
#include <string>
#include <QImage>
#include <QPixmap>

#include "ui/FolderRoots.h"

namespace fs = std::filesystem;

namespace {

// A drive without a medium must not bring up the system's "not ready" box.
class QuietErrors {
 public:
  QuietErrors() : old_(SetErrorMode(SEM_FAILCRITICALERRORS)) {}
  ~QuietErrors() { SetErrorMode(old_); }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  UINT old_;
};

struct ShellLook {
  QString name;
  QIcon icon;
};

QIcon FromHandle(HICON handle) {
  QIcon icon;
  if (handle) {
    const QImage image = QImage::fromHICON(handle);
    if (!image.isNull()) icon = QIcon(QPixmap::fromImage(image));
    DestroyIcon(handle);
  }
  return icon;
}

// Icons by the index of the system's image list: every plain folder shares
// one, so it is converted once.
QIcon CachedIcon(const SHFILEINFOW& info) {
  static std::map<int, QIcon> icons;
  const auto found = icons.find(info.iIcon);
  if (found != icons.end()) {
    if (info.hIcon) DestroyIcon(info.hIcon);
    return found->second;
  }
  const QIcon icon = FromHandle(info.hIcon);
  if (!icon.isNull()) icons.emplace(info.iIcon, icon);
  return icon;
}

// `item` is a path, or an item list with SHGFI_PIDL in `extra`.
ShellLook LookOf(LPCWSTR item, UINT extra) {
  SHFILEINFOW info{};
  if (!SHGetFileInfoW(item, 0, &info, sizeof info, SHGFI_DISPLAYNAME | SHGFI_ICON | SHGFI_SMALLICON | extra))
    return {};
  return {QString::fromWCharArray(info.szDisplayName), CachedIcon(info)};
}

ShellLook SpecialLook(int folder) {
  LPITEMIDLIST pidl = nullptr;
  if (FAILED(SHGetSpecialFolderLocation(nullptr, folder, &pidl)) || !pidl) return {};
  ShellLook look = LookOf(reinterpret_cast<LPCWSTR>(pidl), SHGFI_PIDL);
  CoTaskMemFree(pidl);
  return look;
}

}  // namespace

namespace folder_roots {

std::vector<Entry> FixedEntries() {
  QuietErrors quiet;
  const ShellLook computerLook = SpecialLook(CSIDL_DRIVES);
  Entry computer{computerLook.name.isEmpty() ? QStringLiteral("计算机") : computerLook.name, {}, computerLook.icon, {}};

  // "C:\<nul>D:\<nul><nul>"
  std::wstring drives(GetLogicalDriveStringsW(0, nullptr) + 1, L'\0');
  drives.resize(GetLogicalDriveStringsW(DWORD(drives.size()), drives.data()));
  for (size_t at = 0; at < drives.size();) {
    const std::wstring root(drives.c_str() + at);
    at += root.size() + 1;
    if (root.empty()) break;
    const ShellLook look = LookOf(root.c_str(), 0);
    // Without a name from the shell the drive shows as "C:".
    const QString name = look.name.isEmpty() ? QString::fromStdWString(root.substr(0, 2)) : look.name;
    computer.children.push_back({name, fs::path(root), look.icon, {}});
  }
  std::vector<Entry> entries;
  entries.push_back(std::move(computer));
  return entries;
}

QIcon DesktopIcon() { return SpecialLook(CSIDL_DESKTOP).icon; }

QIcon FolderIcon(const fs::path& folder) { return ItemIcon(folder); }

QIcon ItemIcon(const fs::path& item) {
  QuietErrors quiet;
  return LookOf(item.c_str(), 0).icon;
}

}  // namespace folder_roots

// Windows: the shell's own folder browser, the shell's opening of a folder
// or an address, the executable's folder from the module, COM for the
// user-interface thread.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <objbase.h>
#include <ole2.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>
#include <vector>
#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>

#include "ui/DesktopPlatform.h"
#include "ui/PathDisplay.h"

namespace fs = std::filesystem;

namespace {

// A window handle for the shell to own its windows by; only the windows
// platform has real ones (offscreen and the like hand out other ids).
HWND OwnerHandle(QWidget* owner) {
  if (!owner || QGuiApplication::platformName() != QLatin1String("windows")) return nullptr;
  return reinterpret_cast<HWND>(owner->window()->winId());
}

// Item list owned by COM's allocator.
struct ItemList {
  LPITEMIDLIST pidl = nullptr;
  ItemList() = default;
  ItemList(const ItemList&) = delete;
  ItemList& operator=(const ItemList&) = delete;
  ~ItemList() { CoTaskMemFree(pidl); }
};

// While the browser shows: the program's other windows disabled and the
// system's critical-error boxes (a drive that is not ready) suppressed;
// both restored on every way out.
class BrowserModality {
 public:
  BrowserModality() : errorMode_(SetErrorMode(SEM_FAILCRITICALERRORS)) {
    EnumThreadWindows(GetCurrentThreadId(), &BrowserModality::Disable, reinterpret_cast<LPARAM>(this));
  }
  ~BrowserModality() {
    for (HWND window : disabled_) EnableWindow(window, TRUE);
    SetErrorMode(errorMode_);
  }
  BrowserModality(const BrowserModality&) = delete;
  BrowserModality& operator=(const BrowserModality&) = delete;

 private:
  static BOOL CALLBACK Disable(HWND window, LPARAM self) {
    if (IsWindowVisible(window) && IsWindowEnabled(window)) {
      EnableWindow(window, FALSE);
      reinterpret_cast<BrowserModality*>(self)->disabled_.push_back(window);
    }
    return TRUE;
  }
  UINT errorMode_;
  std::vector<HWND> disabled_;
};

// The folder the browser opens at, and whether selecting it has taken.
struct BrowseStart {
  const wchar_t* path = nullptr;  // none: the browser opens at its root
  bool selecting = false;
  bool selected = false;
};

// Selects the start folder as soon as the browser has opened, asking again
// when a request selected nothing. Wine's browser matches the looked-up path
// against its tree byte for byte, and a folder's item there carries the
// folder's last-access time, which the lookup itself can move on (the first
// read of a folder since it changed): a folder on the path modified a moment
// ago then misses once. The tree has the fresh items by then and the next
// request finds them. A request that took shows as a selection change while
// it runs.
int CALLBACK BrowseCallback(HWND browser, UINT message, LPARAM, LPARAM data) {
  BrowseStart& start = *reinterpret_cast<BrowseStart*>(data);
  if (message == BFFM_SELCHANGED && start.selecting) start.selected = true;
  if (message == BFFM_INITIALIZED && start.path) {
    for (int request = 0; request < 3 && !start.selected; ++request) {
      start.selecting = true;
      SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(start.path));
      start.selecting = false;
    }
  }
  return 0;
}

}  // namespace

namespace desktop_platform {

bool EnterThread() {
  // OLE, not only COM: the shell's browser and Qt's drag and drop want it.
  // S_FALSE (already initialised) is balanced by its own uninitialise too.
  const HRESULT result = OleInitialize(nullptr);
  return SUCCEEDED(result);
}

void LeaveThread() { OleUninitialize(); }

fs::path BrowseForFolder(QWidget* owner, const QString& text, const QString& root, const fs::path& start) {
  const HWND window = OwnerHandle(owner);
  // The tree's root: the item the desktop parses `root` as, else the desktop.
  ItemList rootItem;
  if (!root.isEmpty()) {
    IShellFolder* desktop = nullptr;
    if (SUCCEEDED(SHGetDesktopFolder(&desktop)) && desktop) {
      std::wstring name = root.toStdWString();
      if (FAILED(desktop->ParseDisplayName(window, nullptr, name.data(), nullptr, &rootItem.pidl, nullptr)))
        rootItem.pidl = nullptr;
      desktop->Release();
    }
  }
  const std::wstring instruction = text.toStdWString();
  const std::wstring startText = start.native();
  std::wstring displayName(MAX_PATH, L'\0');

  BROWSEINFOW info{};
  info.hwndOwner = window;
  info.pidlRoot = rootItem.pidl;
  info.pszDisplayName = displayName.data();
  info.lpszTitle = instruction.c_str();
  // The classic browser: only file-system folders confirm, no edit box, no
  // new-folder button.
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NONEWFOLDERBUTTON;
  BrowseStart browseStart;
  if (!startText.empty()) browseStart.path = startText.c_str();
  info.lpfn = BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(&browseStart);

  ItemList chosen;
  {
    BrowserModality modality;
    chosen.pidl = SHBrowseForFolderW(&info);
  }
  if (!chosen.pidl) return {};
  std::wstring path(MAX_PATH, L'\0');
  if (!SHGetPathFromIDListW(chosen.pidl, path.data())) return {};
  path.resize(wcslen(path.c_str()));
  return fs::path(path);
}

void ShellOpen(QWidget* owner, const QUrl& target) {
  // A folder opens with "OPEN", an address with "Open"; both shown
  // normally: a browser that is not running yet takes the show command for
  // its first window. The result is not checked.
  const bool folder = target.isLocalFile();
  const std::wstring file = folder ? QDir::toNativeSeparators(target.toLocalFile()).toStdWString()
                                   : target.toString().toStdWString();
  ShellExecuteW(OwnerHandle(owner), folder ? L"OPEN" : L"Open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

QUrl FolderUrl(const fs::path& folder) {
  if (folder.empty()) return {};
  // UTF-16 paths convert losslessly; "\\server\share\" becomes a file URL
  // with the server as host.
  return QUrl::fromLocalFile(QDir::fromNativeSeparators(QString::fromStdWString(folder.native())));
}

fs::path ExecutableFolder() {
  // Grows the buffer until the whole (possibly long) name fits.
  std::wstring name(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), DWORD(name.size()));
    if (length == 0) break;
    if (length < name.size()) {
      name.resize(length);
      const fs::path exe(name);
      if (exe.has_parent_path()) return exe.parent_path();
      break;
    }
    name.resize(name.size() * 2);
  }
  return PathFromDisplay(QCoreApplication::applicationDirPath());
}

fs::path DesktopFolder() {
  return PathFromDisplay(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

}  // namespace desktop_platform

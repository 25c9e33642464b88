// Windows: the folder's IShellFolder2 gives the columns Explorer shows by
// default (GetDefaultColumnState: on by default, not hidden) with their
// headings, alignments and widths (GetDetailsOf without an item), each
// item's cells (GetDetailsOf with it) and display name (GetDisplayNameOf,
// SHGDN_INFOLDER); icons come from the system image list. Runs on the
// user-interface thread, which DesktopThread prepared for COM.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <map>
#include <string>

#include "app/ShellFolderView.h"
#include "ui/FolderRoots.h"

namespace fs = std::filesystem;

namespace {

QString FromStrRet(STRRET& text, PCUITEMID_CHILD item) {
  wchar_t buffer[MAX_PATH * 2] = {};
  // Frees the string the shell may have allocated in it.
  if (FAILED(StrRetToBufW(&text, item, buffer, UINT(std::size(buffer))))) return QString();
  return QString::fromWCharArray(buffer);
}

Qt::Alignment AlignmentOf(int format) {
  switch (format & LVCFMT_JUSTIFYMASK) {
    case LVCFMT_RIGHT: return Qt::AlignRight;
    case LVCFMT_CENTER: return Qt::AlignHCenter;
    default: return Qt::AlignLeft;
  }
}

class WindowsFolderView : public ShellFolderView {
 public:
  WindowsFolderView(IShellFolder2* folder, fs::path path) : folder_(folder), path_(std::move(path)) {
    // Column indexes end where the shell stops answering; the bound keeps a
    // misbehaving extension from looping.
    for (UINT i = 0; i < 1000; ++i) {
      SHCOLSTATEF state = 0;
      if (FAILED(folder_->GetDefaultColumnState(i, &state))) break;
      SHELLDETAILS details{};
      if (FAILED(folder_->GetDetailsOf(nullptr, i, &details))) break;
      const QString heading = FromStrRet(details.str, nullptr);
      if (!(state & SHCOLSTATE_ONBYDEFAULT) || (state & SHCOLSTATE_HIDDEN)) continue;
      // The list control draws its first column left-aligned whatever its
      // format (the shell reports one for every column), as Explorer does.
      const Qt::Alignment alignment = columns_.empty() ? Qt::AlignLeft : AlignmentOf(details.fmt);
      columns_.push_back({heading, alignment, details.cxChar});
      shellIndex_.push_back(i);
    }
  }

  ~WindowsFolderView() override {
    for (auto& item : items_) CoTaskMemFree(item.second);
    folder_->Release();
  }

  bool HasColumns() const { return !columns_.empty(); }

  const std::vector<Column>& Columns() const override { return columns_; }

  QString Cell(const fs::path& name, int column) override {
    PITEMID_CHILD item = Item(name);
    if (!item || column < 0 || column >= int(shellIndex_.size())) return QString();
    SHELLDETAILS details{};
    if (FAILED(folder_->GetDetailsOf(item, shellIndex_[size_t(column)], &details))) return QString();
    return FromStrRet(details.str, item);
  }

  QString DisplayName(const fs::path& name) override {
    PITEMID_CHILD item = Item(name);
    STRRET text{};
    if (!item || FAILED(folder_->GetDisplayNameOf(item, SHGDN_INFOLDER, &text)))
      return QString::fromStdWString(name.native());
    return FromStrRet(text, item);
  }

  // Asked at every repaint: looked up once per item.
  QIcon Icon(const fs::path& name) override {
    const auto found = icons_.find(name.native());
    if (found != icons_.end()) return found->second;
    return icons_.emplace(name.native(), folder_roots::ItemIcon(path_ / name)).first->second;
  }

 private:
  // The item of that parsing name, parsed once; nullptr when the shell does
  // not know it (renamed or removed on disk meanwhile).
  PITEMID_CHILD Item(const fs::path& name) {
    const auto found = items_.find(name.native());
    if (found != items_.end()) return found->second;
    std::wstring text = name.native();
    PIDLIST_RELATIVE item = nullptr;
    if (FAILED(folder_->ParseDisplayName(nullptr, nullptr, text.data(), nullptr, &item, nullptr))) item = nullptr;
    // A file name parses to one item of this folder.
    if (item && !ILIsChild(item)) {
      CoTaskMemFree(item);
      item = nullptr;
    }
    items_.emplace(name.native(), static_cast<PITEMID_CHILD>(item));
    return static_cast<PITEMID_CHILD>(item);
  }

  IShellFolder2* folder_;
  fs::path path_;
  std::vector<Column> columns_;
  std::vector<UINT> shellIndex_;  // the shell's index of each shown column
  std::map<std::wstring, PITEMID_CHILD> items_;
  std::map<std::wstring, QIcon> icons_;
};

}  // namespace

std::unique_ptr<ShellFolderView> ShellFolderView::Open(const fs::path& folder) {
  PIDLIST_ABSOLUTE location = nullptr;
  if (FAILED(SHParseDisplayName(folder.c_str(), nullptr, &location, 0, nullptr)) || !location) return nullptr;
  IShellFolder2* shellFolder = nullptr;
  HRESULT bound = E_FAIL;
  if (ILIsEmpty(location)) {
    IShellFolder* desktop = nullptr;
    if (SUCCEEDED(SHGetDesktopFolder(&desktop))) {
      bound = desktop->QueryInterface(IID_PPV_ARGS(&shellFolder));
      desktop->Release();
    }
  } else {
    bound = SHBindToObject(nullptr, location, nullptr, IID_PPV_ARGS(&shellFolder));
  }
  CoTaskMemFree(location);
  if (FAILED(bound) || !shellFolder) return nullptr;
  auto view = std::make_unique<WindowsFolderView>(shellFolder, folder);
  if (!view->HasColumns()) return nullptr;
  return view;
}

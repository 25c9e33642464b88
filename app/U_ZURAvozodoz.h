// The main window: bars, photo browser, status line and the preview frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>
#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMargins>
#include <QMenu>
#include <QMenuBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QWidget>

#include "app/PhotoList.h"
#include "app/ShellViews.h"
#include "app/StartArguments.h"
#include "ui/FolderTree.h"
#include "app/Splitter.h"

class TcxImage;
class TScrollBoxFrame;

class TF_ZURAvozodoz : public QMainWindow {
  Q_OBJECT
 public:
  explicit TF_ZURAvozodoz(QWidget* parent = nullptr);
  ~TF_ZURAvozodoz() override;

  // Bars (dxBarManager1): the menu row and the fixed toolbar, sharing the
  // three command actions.
  QMenuBar* dxBarManager1Bar1 = nullptr;
  QToolBar* dxBarManager1Bar2 = nullptr;
  QMenu* dxBarSubItem1 = nullptr;
  QMenu* dxBarSubItem2 = nullptr;
  QMenu* dxBarSubItem3 = nullptr;
  QAction* Btn_Compress = nullptr;
  QAction* dxBarLargeButton2 = nullptr;
  QAction* dxBarLargeButton3 = nullptr;

  TSplitter* Splitter1 = nullptr;
  QWidget* Panel1 = nullptr;
  TShellTreeView* ShellTreeView1 = nullptr;
  TcxImage* cxImage1 = nullptr;
  QWidget* Panel2 = nullptr;
  TSplitter* Splitter2 = nullptr;
  TShellListView* ShellListView1 = nullptr;
  QStatusBar* RzStatusBar1 = nullptr;
  QLabel* RzStatusPane1 = nullptr;

  TFolderTreeModel* TreeModel() const { return treeModel_; }
  TPhotoListModel* ListModel() const { return listModel_; }

  // Absolute paths of the selected photo rows, in list order.
  std::vector<std::filesystem::path> SelectedPaths() const;
  // Selected rows of the photo list, ascending.
  std::vector<int> SelectedRows() const;

  // Selects the folder's node in the tree (creating the nodes on the way),
  // which shows the folder in the list by the refill rule. False when the
  // path is no folder.
  bool ShowFolder(const std::filesystem::path& path);

  // Shows what the command line or a drop opens: the folder in the tree and
  // the list, the request's photos that the list holds selected (thumbnail
  // and status line as for that selection) and the first of them loaded
  // into the preview as a double-click loads it. When no photo is selected,
  // the status line counts the names left out, if any; there is no error box
  // for them.
  void ShowOpened(const OpenRequest& request);
  // ShowOpened(OpenRequestFor(names)) once control is back in the event
  // loop (a drop must not hold the program it came from while a photo
  // decodes); dropped while a modal dialog shows. No names: nothing.
  void OpenLater(std::vector<std::filesystem::path> names);

  static int64_t GetFileSizeBytes(const std::filesystem::path& path);

  // How many pictures the thumbnail has loaded since start (benchmarks and
  // tests: select-all must load one, not one per row).
  static int ThumbnailLoads();

  // Sizes the window for a frame of these margins so that its outer size
  // is at least 800 x 600, and 800 x 600 centred on the desktop while the
  // window still has the initial size. Runs when the window is shown and
  // whenever the frame's measured extent changes (a window manager reports
  // it some time after the window is mapped).
  void ApplyOuterSize(const QMargins& frame);

  // Handlers.
  void FormCreate();
  void Btn_CompressClick();
  void dxBarLargeButton2Click();
  void dxBarLargeButton3Click();
  void ShellTreeView1Change();
  void ShellListView1Change();
  void ShellListView1DblClick();
  bool ShellListView1KeyDown(int key, Qt::KeyboardModifiers shift);
  void ShellTreeView1Editing(const QModelIndex& node, bool& AllowEdit);

 protected:
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool nativeEvent(const QByteArray& eventType, void* message, qintptr* result) override;
  // Photos and folders dropped anywhere on the window open as from the
  // command line; nothing is taken while a dialog is shown.
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void BuildBars();
  void BuildBrowser();
  // A virtual folder has no path, only its parsing name (`virtualName`).
  void ShowFolderInList(const std::filesystem::path& folder, const QString& virtualName = QString());
  void FrameMayHaveChanged();
  void LoadThumbnail(const std::filesystem::path& path);
  void ShellListView1CurrentChange();

  TFolderTreeModel* treeModel_ = nullptr;
  TPhotoListModel* listModel_ = nullptr;
  bool listShown_ = false;
  QMargins measuredFrame_;        // the frame's extent as last seen
  QSize initialClient_;           // the initial client size as last applied
  bool keepInitialSize_ = true;   // until the window has another size
  bool listRead_ = false;         // ShellListView1Change ran in this turn of the event loop
  bool currentMoved_ = false;     // the focus moved and nothing has read the list since
};

extern TF_ZURAvozodoz* F_ZURAvozodoz;

#include "app/U_ZURAvozodoz.h"
#include "app/TopLevel.h"
#include "app/WindowSize.h"

#include <stdexcept>
#include <system_error>
#include <QApplication>
#include <QBuffer>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include "batch/U_Compress.h"
#include "dialogs/U_About.h"
#include "dialogs/U_OutPath.h"
#include "fileio/ErrorText.h"
#include "fileio/File.h"
#include "fileio/PathText.h"
#include "imaging/Imaging.h"
#include "preview/U_PicScrollBox.h"
#include "preview/U_ScrollBoxFrame.h"
#include "settings/Config.h"
#include "ui/Desktop.h"
#include "ui/DrawnIcon.h"
#include "ui/ErrorBox.h"
#include "ui/PathDisplay.h"
#include "ui/UiCommon.h"

TF_ZURAvozodoz* F_ZURAvozodoz = nullptr;

namespace {

constexpr int kInitialWidth = 800;
constexpr int kInitialHeight = 600;
constexpr int kPanel1Width = 206;
constexpr int kTreeHeight = 295;
constexpr int kListHeight = 150;
constexpr int kSplitter1Min = 160;
constexpr int kSplitter2Min = 100;
constexpr int kMenuRowHeight = 23;
constexpr int kBarAreaHeight = 63;
constexpr int kStatusHeight = 19;

int thumbnailLoads = 0;

// ImageList1: the three 16 x 16 command icons, drawn rather than shipped
// (at every size a display scale asks for).
void DrawCommandIcon(QPainter& p, int image) {
  switch (image) {
    case 0: {  // start compression: a photo with an arrow pressing it down
      p.setPen(QPen(QColor(40, 70, 130), 1));
      p.setBrush(QColor(120, 170, 230));
      p.drawRect(QRectF(1.5, 6.5, 13, 8));
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(60, 140, 60));
      p.drawPolygon(QPolygonF({QPointF(8, 1), QPointF(13, 1), QPointF(13, 0), QPointF(3, 0), QPointF(3, 1)}));
      p.setBrush(QColor(200, 60, 40));
      p.drawPolygon(QPolygonF({QPointF(5, 1), QPointF(11, 1), QPointF(11, 5), QPointF(14, 5), QPointF(8, 11),
                               QPointF(2, 5), QPointF(5, 5)}));
      break;
    }
    case 1: {  // settings: a gear
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(90, 90, 100));
      p.translate(8, 8);
      for (int i = 0; i < 8; ++i) {
        p.drawRect(QRectF(-1.5, -7.5, 3, 4));
        p.rotate(45);
      }
      p.drawEllipse(QPointF(0, 0), 5, 5);
      p.setBrush(QColor(230, 230, 235));
      p.drawEllipse(QPointF(0, 0), 2, 2);
      break;
    }
    default: {  // about: an "i" in a circle
      p.setPen(QPen(QColor(30, 80, 160), 1));
      p.setBrush(QColor(70, 130, 210));
      p.drawEllipse(QRectF(0.5, 0.5, 15, 15));
      p.setPen(Qt::NoPen);
      p.setBrush(Qt::white);
      p.drawEllipse(QRectF(6.5, 3, 3, 3));
      p.drawRect(QRectF(6.5, 7, 3, 6));
      break;
    }
  }
}

QIcon CommandIcon(int image) {
  return DrawnIcon([image](QPainter& p) { DrawCommandIcon(p, image); });
}

// Extension of the file name without its dot, as it stands.
QString Extension(const std::filesystem::path& path) { return NameExtension(DisplayText(FileNamePart(path))).mid(1); }

// The same in ASCII lower case.
QString AsciiLower(QString ext) {
  for (QChar& c : ext)
    if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + ('a' - 'A'));
  return ext;
}

bool IsOtherPictureExtension(const QString& ext) {
  static const char* const known[] = {"bmp", "dib", "ico", "png", "emf", "wmf"};
  for (const char* k : known)
    if (ext == QLatin1String(k)) return true;
  return false;
}

// The local files a drag carries, names whole.
std::vector<std::filesystem::path> DroppedNames(const QMimeData* mime) {
  std::vector<std::filesystem::path> names;
  if (!mime || !mime->hasUrls()) return names;
  for (const QUrl& url : mime->urls())
    if (std::optional<std::filesystem::path> name = PathFromLocalUrl(url)) names.push_back(std::move(*name));
  return names;
}

// Takes a drag of local files as a copy (or a link), never as a move: the
// file manager deletes the files of a move it was told succeeded. Nothing
// is taken while a dialog (the batch dialog above all) is shown.
bool AcceptAsCopy(QDropEvent* event) {
  const Qt::DropActions possible = event->possibleActions();
  const Qt::DropAction action = possible & Qt::CopyAction   ? Qt::CopyAction
                                : possible & Qt::LinkAction ? Qt::LinkAction
                                                            : Qt::IgnoreAction;
  if (action == Qt::IgnoreAction || QApplication::activeModalWidget() || F_Compress ||
      DroppedNames(event->mimeData()).empty()) {
    event->ignore();
    return false;
  }
  event->setDropAction(action);
  event->accept();
  return true;
}

}  // namespace

TF_ZURAvozodoz::TF_ZURAvozodoz(QWidget* parent) : QMainWindow(parent) {
  F_ZURAvozodoz = this;
  setWindowTitle(QStringLiteral("Zorvik专业数码照片压缩工具"));
  Q_INIT_RESOURCE(app);  // the icon lives in a static library
  setWindowIcon(QIcon(QStringLiteral(":/app/ZURAvozodoz.png")));
  // The taskbar's title is the application title.
  top_level::AttachTaskbarEntry(this, QString::fromUtf8(kApplicationTitle));
  // Error boxes without an open dialog belong to the main window.
  SetErrorBoxOwner(this);
  setFont(SongTiFont());
  // No bar may be hidden or customised through a context menu.
  setContextMenuPolicy(Qt::NoContextMenu);
  setAcceptDrops(true);
  // Without a frame yet; the real one is applied once the window is shown.
  ApplyOuterSize(QMargins());

  BuildBars();
  BuildBrowser();

  SetBatchSelectionProvider([] {
    BatchSelection selection;
    if (F_ZURAvozodoz) selection.photos = F_ZURAvozodoz->SelectedPaths();
    if (ScrollBoxFrame) {
      selection.ratio = ScrollBoxFrame->CompressionRatio();
      selection.resize = ScrollBoxFrame->ResizePercentage();
    }
    return selection;
  });

  FormCreate();
}

TF_ZURAvozodoz::~TF_ZURAvozodoz() {
  SetBatchSelectionProvider(nullptr);
  if (F_ZURAvozodoz == this) F_ZURAvozodoz = nullptr;
  // The frame is our child and goes with us.
  ScrollBoxFrame = nullptr;
}

void TF_ZURAvozodoz::ApplyOuterSize(const QMargins& frame) {
  const QSize outer(kInitialWidth, kInitialHeight);
  const QSize client = ClientSizeForOuter(outer, frame);
  setMinimumSize(client);
  const bool initial =
      keepInitialSize_ && !(windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized));
  if (initial) {
    initialClient_ = client;
    resize(client);
    // The client goes where the measured frame puts it; move() places Qt's
    // idea of the frame, so the window is shifted by the client's distance.
    if (QScreen* s = QGuiApplication::primaryScreen()) {
      // The remaining space divided, not QRect::center(), which rounds down.
      const QRect area = s->availableGeometry();
      const QPoint corner(area.x() + (area.width() - kInitialWidth) / 2, area.y() + (area.height() - kInitialHeight) / 2);
      move(pos() + (corner + QPoint(frame.left(), frame.top()) - geometry().topLeft()));
    }
  }
  // Where the system measures in device pixels, exactly in those.
  top_level::KeepOuterSize(this, outer, initial);
  if (initial) initialClient_ = size();
}

void TF_ZURAvozodoz::FrameMayHaveChanged() {
  if (!isVisible()) return;
  const QMargins frame = top_level::MeasuredFrame(this);
  if (frame == measuredFrame_) return;
  measuredFrame_ = frame;
  ApplyOuterSize(frame);
}

void TF_ZURAvozodoz::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  FrameMayHaveChanged();
}

void TF_ZURAvozodoz::moveEvent(QMoveEvent* event) {
  QMainWindow::moveEvent(event);
  // A window manager reports its frame by moving the client into it.
  FrameMayHaveChanged();
}

void TF_ZURAvozodoz::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  // Once the size is the user's, a later frame changes only the minimum.
  if (size() != initialClient_) keepInitialSize_ = false;
}

bool TF_ZURAvozodoz::nativeEvent(const QByteArray& eventType, void* message, qintptr* result) {
  return top_level::MainWindowMessage(this, message, result) || QMainWindow::nativeEvent(eventType, message, result);
}

void TF_ZURAvozodoz::BuildBars() {
  dxBarManager1Bar1 = new QMenuBar(this);
  dxBarManager1Bar1->setObjectName(QStringLiteral("dxBarManager1Bar1"));
  dxBarManager1Bar1->setFont(QApplication::font("QMenuBar"));
  dxBarManager1Bar1->setFixedHeight(kMenuRowHeight);
  setMenuBar(dxBarManager1Bar1);

  const auto command = [this](const char* caption, int image, void (TF_ZURAvozodoz::*handler)()) {
    auto* action = new QAction(CommandIcon(image), QString::fromUtf8(caption), this);
    action->setToolTip(action->text());
    action->setStatusTip(QString());
    connect(action, &QAction::triggered, this, handler);
    return action;
  };
  Btn_Compress = command("开始压缩", 0, &TF_ZURAvozodoz::Btn_CompressClick);
  dxBarLargeButton2 = command("系统设置", 1, &TF_ZURAvozodoz::dxBarLargeButton2Click);
  dxBarLargeButton3 = command("关于", 2, &TF_ZURAvozodoz::dxBarLargeButton3Click);

  dxBarSubItem1 = dxBarManager1Bar1->addMenu(QStringLiteral("图片处理"));
  dxBarSubItem1->addAction(Btn_Compress);
  dxBarSubItem2 = dxBarManager1Bar1->addMenu(QStringLiteral("系统管理"));
  dxBarSubItem2->addAction(dxBarLargeButton2);
  dxBarSubItem3 = dxBarManager1Bar1->addMenu(QStringLiteral("帮助"));
  dxBarSubItem3->addAction(dxBarLargeButton3);

  dxBarManager1Bar2 = new QToolBar(QStringLiteral("工具栏"), this);
  dxBarManager1Bar2->setObjectName(QStringLiteral("dxBarManager1Bar2"));
  dxBarManager1Bar2->setFont(QApplication::font("QMenuBar"));
  dxBarManager1Bar2->setMovable(false);
  dxBarManager1Bar2->setFloatable(false);
  dxBarManager1Bar2->setAllowedAreas(Qt::TopToolBarArea);
  dxBarManager1Bar2->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  dxBarManager1Bar2->setIconSize(QSize(16, 16));
  dxBarManager1Bar2->setContextMenuPolicy(Qt::PreventContextMenu);
  dxBarManager1Bar2->toggleViewAction()->setVisible(false);
  dxBarManager1Bar2->setFixedHeight(kBarAreaHeight - kMenuRowHeight);
  dxBarManager1Bar2->addAction(Btn_Compress);
  dxBarManager1Bar2->addAction(dxBarLargeButton2);
  dxBarManager1Bar2->addAction(dxBarLargeButton3);
  addToolBar(Qt::TopToolBarArea, dxBarManager1Bar2);
}

void TF_ZURAvozodoz::BuildBrowser() {
  Splitter1 = new TSplitter(Qt::Horizontal, this);
  Splitter1->setObjectName(QStringLiteral("Splitter1"));
  setCentralWidget(Splitter1);

  Panel1 = new QWidget(Splitter1);
  Panel1->setMinimumWidth(kSplitter1Min);
  auto* left = new QVBoxLayout(Panel1);
  left->setContentsMargins(0, 0, 0, 0);
  left->setSpacing(0);

  treeModel_ = new TFolderTreeModel(this);
  ShellTreeView1 = new TShellTreeView(Panel1);
  ShellTreeView1->setObjectName(QStringLiteral("ShellTreeView1"));
  ShellTreeView1->setModel(treeModel_);
  ShellTreeView1->setHeaderHidden(true);
  ShellTreeView1->setRootIsDecorated(false);  // the root node has no button
  ShellTreeView1->setIndentation(19);
  ShellTreeView1->setSelectionMode(QAbstractItemView::SingleSelection);
  ShellTreeView1->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  ShellTreeView1->setContextMenuPolicy(Qt::NoContextMenu);
  ShellTreeView1->setFixedHeight(kTreeHeight);
  ShellTreeView1->OnEditing = [this](const QModelIndex& node, bool& allow) { ShellTreeView1Editing(node, allow); };
  left->addWidget(ShellTreeView1);

  cxImage1 = new TcxImage(Panel1);
  cxImage1->setObjectName(QStringLiteral("cxImage1"));
  cxImage1->setEnabled(false);
  cxImage1->setFocusPolicy(Qt::NoFocus);
  cxImage1->setContextMenuPolicy(Qt::NoContextMenu);
  // Fitted both ways (enlarged or reduced), aspect kept, centred.
  cxImage1->setStretch(true);
  cxImage1->setProportional(true);
  cxImage1->setCenter(true);
  left->addWidget(cxImage1, 1);

  Panel2 = new QWidget(Splitter1);
  Panel2->setMinimumWidth(kSplitter1Min);
  auto* right = new QVBoxLayout(Panel2);
  right->setContentsMargins(0, 0, 0, 0);
  right->setSpacing(0);

  Splitter2 = new TSplitter(Qt::Vertical, Panel2);
  Splitter2->setObjectName(QStringLiteral("Splitter2"));
  Splitter2->setHandleWidth(3);
  right->addWidget(Splitter2, 1);

  listModel_ = new TPhotoListModel(this);
  ShellListView1 = new TShellListView(Splitter2);
  ShellListView1->setObjectName(QStringLiteral("ShellListView1"));
  ShellListView1->setModel(listModel_);
  ShellListView1->setRootIsDecorated(false);
  ShellListView1->setItemsExpandable(false);
  ShellListView1->setUniformRowHeights(true);
  ShellListView1->setAllColumnsShowFocus(true);
  ShellListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
  ShellListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ShellListView1->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  ShellListView1->setContextMenuPolicy(Qt::NoContextMenu);
  ShellListView1->setToolTip(QStringLiteral("双击显示大图"));
  ShellListView1->setMinimumHeight(kSplitter2Min);
  ShellListView1->header()->setSectionsMovable(false);
  ShellListView1->header()->setStretchLastSection(false);
  ShellListView1->OnKeyDown = [this](int key, Qt::KeyboardModifiers shift) { return ShellListView1KeyDown(key, shift); };
  Splitter2->addWidget(ShellListView1);

  RzStatusBar1 = new QStatusBar(Panel2);
  RzStatusBar1->setObjectName(QStringLiteral("RzStatusBar1"));
  RzStatusBar1->setFixedHeight(kStatusHeight);
  RzStatusBar1->setSizeGripEnabled(true);
  RzStatusBar1->setStyleSheet(QStringLiteral("QStatusBar::item { border: none; }"));
  RzStatusPane1 = new QLabel(RzStatusBar1);
  RzStatusPane1->setObjectName(QStringLiteral("RzStatusPane1"));
  RzStatusBar1->addWidget(RzStatusPane1, 1);
  right->addWidget(RzStatusBar1);

  Splitter1->addWidget(Panel1);
  Splitter1->addWidget(Panel2);
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setSizes({kPanel1Width, kInitialWidth - kPanel1Width});

  connect(ShellTreeView1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TF_ZURAvozodoz::ShellTreeView1Change);
  connect(ShellListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TF_ZURAvozodoz::ShellListView1Change);
  // A move of the focus alone (Ctrl+arrow) is a change of the list's items too.
  connect(ShellListView1->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          &TF_ZURAvozodoz::ShellListView1CurrentChange);
  // A rename changes a row's text; queued so that the handler (and any error
  // box) runs after the editor has closed, not inside its commit.
  connect(listModel_, &QAbstractItemModel::dataChanged, this, &TF_ZURAvozodoz::ShellListView1Change,
          Qt::QueuedConnection);
  connect(ShellListView1, &TShellListView::DblClick, this, &TF_ZURAvozodoz::ShellListView1DblClick);

  // The root, expanded one level and selected: the list shows the desktop.
  const QModelIndex root = treeModel_->RootIndex();
  ShellTreeView1->expand(root);
  ShellTreeView1->setCurrentIndex(root);
}

void TF_ZURAvozodoz::FormCreate() {
  RunGuarded([this] {
    ScrollBoxFrame = new TScrollBoxFrame(this);
    ScrollBoxFrame->setMinimumHeight(kSplitter2Min);
    Splitter2->addWidget(ScrollBoxFrame);
    Splitter2->setStretchFactor(0, 0);
    Splitter2->setStretchFactor(1, 1);
    Splitter2->setSizes({kListHeight, kInitialHeight});

    const ConfigLocation config = ConfigLocationFor(ExecutableFolder());
    BootstrapConfig(config);
    // A slider already at the value raises no change event (both start at 0).
    ScrollBoxFrame->SetCompressionRatio(ReadCompressPre(config));
    ScrollBoxFrame->SetResizePercentage(ReadResizePre(config));
  });
}

void TF_ZURAvozodoz::Btn_CompressClick() {
  RunGuarded([this] {
    if (ShellListView1->selectionModel()->selectedRows().isEmpty()) return;
    // Owned by the main window: no taskbar button of its own, and no
    // minimise button under a window manager.
    if (!F_Compress) F_Compress = new TF_Compress(this);
    // The dialog may free itself on closing: no use of the pointer after exec.
    TF_Compress* dialog = F_Compress;
    dialog->exec();
  });
}

void TF_ZURAvozodoz::dxBarLargeButton2Click() {
  RunGuarded([this] {
    if (!F_OutPath) F_OutPath = new TF_OutPath(this);
    TF_OutPath* dialog = F_OutPath;
    dialog->exec();
  });
}

void TF_ZURAvozodoz::dxBarLargeButton3Click() {
  RunGuarded([this] {
    if (!F_About) F_About = new TF_About(this);
    TF_About* dialog = F_About;
    dialog->exec();
  });
}

std::vector<int> TF_ZURAvozodoz::SelectedRows() const {
  std::vector<int> rows;
  const QModelIndexList selected = ShellListView1->selectionModel()->selectedRows();
  rows.reserve(size_t(selected.size()));
  for (const QModelIndex& index : selected) rows.push_back(index.row());
  std::sort(rows.begin(), rows.end());
  return rows;
}

std::vector<std::filesystem::path> TF_ZURAvozodoz::SelectedPaths() const {
  std::vector<std::filesystem::path> paths;
  for (int row : SelectedRows()) paths.push_back(listModel_->PathOf(row));
  return paths;
}

bool TF_ZURAvozodoz::ShowFolder(const std::filesystem::path& path) {
  const QModelIndex node = treeModel_->IndexForPath(path);
  if (!node.isValid()) return false;
  for (QModelIndex up = node.parent(); up.isValid(); up = up.parent()) ShellTreeView1->expand(up);
  ShellTreeView1->setCurrentIndex(node);
  ShellTreeView1->scrollTo(node);
  return true;
}

void TF_ZURAvozodoz::ShowOpened(const OpenRequest& request) {
  int leftOut = request.leftOut;
  std::vector<int> rows;
  if (!request.folder.empty() && ShowFolder(request.folder)) {
    // Each photo's row: by its name as listed, else (another spelling of
    // the same file) by the file system. A photo the list does not hold (a
    // hidden one) is left out.
    for (const std::filesystem::path& photo : request.photos) {
      int found = -1;
      const std::filesystem::path name = photo.filename();
      for (int row = 0; row < listModel_->rowCount() && found < 0; ++row)
        if (listModel_->Row(row).file == name) found = row;
      for (int row = 0; row < listModel_->rowCount() && found < 0; ++row) {
        std::error_code ec;
        if (!listModel_->Row(row).isDir && std::filesystem::equivalent(listModel_->PathOf(row), photo, ec)) found = row;
      }
      if (found >= 0 && std::find(rows.begin(), rows.end(), found) == rows.end()) rows.push_back(found);
      else ++leftOut;
    }
  } else if (!request.folder.empty()) {
    leftOut += std::max<int>(1, int(request.photos.size()));
  }
  if (rows.empty()) {
    if (leftOut > 0) RzStatusPane1->setText(LeftOutStatusText(leftOut));
    return;
  }
  std::sort(rows.begin(), rows.end());
  QItemSelection selection;
  for (int row : rows) selection.select(listModel_->index(row, 0), listModel_->index(row, listModel_->columnCount() - 1));
  const QModelIndex first = listModel_->index(rows.front(), 0);
  // One selection for all the photos: one change notification, one thumbnail.
  ShellListView1->selectionModel()->setCurrentIndex(first, QItemSelectionModel::NoUpdate);
  ShellListView1->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
  ShellListView1->scrollTo(first);
  ShellListView1DblClick();
}

void TF_ZURAvozodoz::OpenLater(std::vector<std::filesystem::path> names) {
  if (names.empty()) return;
  QTimer::singleShot(0, this, [this, names = std::move(names)] {
    if (QApplication::activeModalWidget()) return;
    RunGuarded([&] { ShowOpened(OpenRequestFor(names)); });
  });
}

void TF_ZURAvozodoz::dragEnterEvent(QDragEnterEvent* event) { AcceptAsCopy(event); }

void TF_ZURAvozodoz::dragMoveEvent(QDragMoveEvent* event) { AcceptAsCopy(event); }

void TF_ZURAvozodoz::dropEvent(QDropEvent* event) {
  if (AcceptAsCopy(event)) OpenLater(DroppedNames(event->mimeData()));
}

void TF_ZURAvozodoz::ShowFolderInList(const std::filesystem::path& folder, const QString& virtualName) {
  // Only a change of folder refills; the list never follows the disk.
  if (listShown_ && folder == listModel_->Folder() && (!folder.empty() || virtualName == listModel_->VirtualName()))
    return;
  BusyCursor busy;  // the hourglass for the time of a refill
  const int offered = listModel_->Fill(folder, virtualName);
  // A new folder opens at its first row, wherever the last one was scrolled.
  ShellListView1->scrollToTop();
  listShown_ = true;
  // Each folder brings its own columns, as wide as the shell says.
  const int x = ShellListView1->fontMetrics().horizontalAdvance(QLatin1Char('X'));
  for (int c = 0; c < listModel_->columnCount(); ++c)
    ShellListView1->header()->resizeSection(c, listModel_->ColumnChars(c) * x);
  if (offered > 0) RzStatusPane1->setText(QString());
}

void TF_ZURAvozodoz::ShellTreeView1Change() {
  RunGuarded([this] {
    const QModelIndexList selected = ShellTreeView1->selectionModel()->selectedIndexes();
    if (selected.isEmpty()) return;
    ShowFolderInList(treeModel_->PathOf(selected.front()), treeModel_->VirtualNameOf(selected.front()));
  });
}

void TF_ZURAvozodoz::ShellTreeView1Editing(const QModelIndex&, bool& AllowEdit) { AllowEdit = false; }

void TF_ZURAvozodoz::LoadThumbnail(const std::filesystem::path& path) {
  ++thumbnailLoads;
  if (IsPhotoName(path)) {
    // Decoded whole before it replaces the old picture; a photo much larger
    // than the box at a reduced scale.
    const qreal ratio = cxImage1->devicePixelRatioF();
    cxImage1->setBitmap(DecodeJpegFileToFit(path, int32_t(cxImage1->width() * ratio),
                                            int32_t(cxImage1->height() * ratio)));
    return;
  }
  const QString ext = AsciiLower(Extension(path));
  if (!IsOtherPictureExtension(ext))
    throw std::runtime_error(("Unknown picture file extension (." + Extension(path) + ")").toStdString());
  // Read through the path itself (a name that is no UTF-8 opens too), opened
  // as a photo is opened, with the system's own reason when it cannot be.
  QByteArray bytes;
  try {
    File file = File::OpenForReading(path);
    bytes.resize(qsizetype(file.Size()));
    bytes.resize(qsizetype(file.ReadUpTo(bytes.data(), size_t(bytes.size()))));
  } catch (const FileError& e) {
    FailureDetail detail;  // worded as the codec words its file messages
    detail.action = "Cannot open file";
    detail.path = AbsoluteText(path);
    detail.reason = e.Reason();
    throw ImagingError(detail);
  }
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer, ext.toLatin1());
  reader.setDecideFormatFromContent(false);
  const QImage image = reader.read();
  if (image.isNull()) throw std::runtime_error(reader.errorString().toStdString());
  cxImage1->setImage(image);
}

// A click or key that selects also moves the focus (before or after the
// selection, as the view does it): the move alone runs the handler, later in
// this turn of the event loop, only when the selection's change has not run
// it, so one click reads its photo once.
void TF_ZURAvozodoz::ShellListView1CurrentChange() {
  if (listRead_) return;
  currentMoved_ = true;
  QMetaObject::invokeMethod(
      this, [this] {
        if (std::exchange(currentMoved_, false)) ShellListView1Change();
      },
      Qt::QueuedConnection);
}

void TF_ZURAvozodoz::ShellListView1Change() {
  currentMoved_ = false;
  if (!listRead_) {
    listRead_ = true;
    QMetaObject::invokeMethod(this, [this] { listRead_ = false; }, Qt::QueuedConnection);
  }
  RunGuarded([this] {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) return;
    LoadThumbnail(listModel_->PathOf(rows.front()));
    RzStatusPane1->setText(SelectionStatusText(int(rows.size())));
  });
}

void TF_ZURAvozodoz::ShellListView1DblClick() {
  RunGuarded([this] {
    const std::vector<int> rows = SelectedRows();
    if (rows.empty()) return;
    const std::filesystem::path path = listModel_->PathOf(rows.front());
    ScrollBoxFrame->ShowPhotoFile(path, GetFileSizeBytes(path));
  });
}

bool TF_ZURAvozodoz::ShellListView1KeyDown(int key, Qt::KeyboardModifiers shift) {
  if (key != Qt::Key_A) return false;
  const Qt::KeyboardModifiers held = shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (!(held & Qt::ControlModifier)) return false;  // plain A: type-to-find
  // Ctrl with Shift or Alt does nothing, not even the view's own select-all.
  if (held != Qt::ControlModifier || QGuiApplication::mouseButtons() != Qt::NoButton) return true;
  RunGuarded([this] {
    const int rows = listModel_->rowCount();
    if (rows == 0) return;
    // One selection for all rows: one change notification, one thumbnail.
    const QItemSelection all(listModel_->index(0, 0), listModel_->index(rows - 1, listModel_->columnCount() - 1));
    ShellListView1->selectionModel()->select(all, QItemSelectionModel::ClearAndSelect);
  });
  return true;
}

int TF_ZURAvozodoz::ThumbnailLoads() { return thumbnailLoads; }

int64_t TF_ZURAvozodoz::GetFileSizeBytes(const std::filesystem::path& path) {
  // Opened as a photo is opened; a folder, a missing file or one held open
  // for writing counts as 0 bytes.
  return int64_t(FileSizeOrZero(path));
}

// The main window as a real widget under the offscreen platform: start-up
// loading, layout, the browser's handlers and the three commands. Each test
// builds its own window over a fresh program folder (Config.ini lives there)
// and fresh photo folders.
#include <memory>
#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSplitterHandle>
#include <QTimer>
#include <QtTest>

#include "PlatformTestSupport.h"
#include "QtTestSupport.h"
#include "app/U_ZURAvozodoz.h"
#include "app/WindowSize.h"
#include "fileio/PathText.h"
#include "imaging/Imaging.h"
#include "batch/U_Compress.h"
#include "dialogs/U_About.h"
#include "dialogs/U_OutPath.h"
#include "preview/U_PicScrollBox.h"
#include "preview/U_ScrollBoxFrame.h"
#include "ui/Desktop.h"
#include "ui/ErrorBox.h"
#include "ui/PathDisplay.h"
#include "ui/UiCommon.h"

using zur_test::DataFile;
using zur_test::QtTempFolder;

namespace {

// Presses at the handle's centre, drags by delta along the splitter and
// releases, as the user does (the size applies on release). With
// escapeTo, Esc goes to that widget (the focus) mid-drag, and the mouse
// moves on by delta once more before the release.
void DragHandle(QSplitterHandle* handle, int delta, QWidget* escapeTo = nullptr) {
  const QPoint from = handle->rect().center();
  const QPoint step = handle->orientation() == Qt::Horizontal ? QPoint(delta, 0) : QPoint(0, delta);
  QPoint to = from + step;
  QMouseEvent press(QEvent::MouseButtonPress, from, handle->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton, {});
  QMouseEvent move(QEvent::MouseMove, to, handle->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(handle, &press);
  QApplication::sendEvent(handle, &move);
  if (escapeTo) {
    QTest::keyClick(escapeTo, Qt::Key_Escape);
    to += step;
    QMouseEvent further(QEvent::MouseMove, to, handle->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(handle, &further);
  }
  QMouseEvent release(QEvent::MouseButtonRelease, to, handle->mapToGlobal(to), Qt::LeftButton, Qt::NoButton, {});
  QApplication::sendEvent(handle, &release);
}

// A JPEG fixture padded after its end marker to an exact file size.
QByteArray PaddedPhoto(const char* fixture, int size) {
  QFile f(DataFile(fixture));
  if (!f.open(QIODevice::ReadOnly)) return {};
  QByteArray bytes = f.readAll();
  if (bytes.size() < size) bytes.append(QByteArray(size - bytes.size(), '\0'));
  return bytes;
}

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT

  zur_test::QtTempFolder home_;
  std::unique_ptr<zur_test::ProgramFolder> program_;

  QByteArray ConfigBytes() const { return program_->temp.Read("exe/Config.ini"); }

  std::unique_ptr<TF_ZURAvozodoz> MakeWindow(bool show = true) {
    auto window = std::make_unique<TF_ZURAvozodoz>();
    if (show) {
      window->show();
      if (!QTest::qWaitForWindowExposed(window.get())) qWarning("window not exposed");
    }
    return window;
  }

  static QStringList ListNames(const TF_ZURAvozodoz& w) {
    QStringList names;
    for (int r = 0; r < w.ListModel()->rowCount(); ++r) names << w.ListModel()->Row(r).name;
    return names;
  }

  static QPoint RowPoint(const TF_ZURAvozodoz& w, int row) {
    return w.ShellListView1->visualRect(w.ListModel()->index(row, 0)).center();
  }

  static void ClickRow(TF_ZURAvozodoz& w, int row, Qt::KeyboardModifiers mods = {}) {
    QTest::mouseClick(w.ShellListView1->viewport(), Qt::LeftButton, mods, RowPoint(w, row));
  }

  // A folder with four real photos whose widths tell them apart.
  static void WritePhotos(const QtTempFolder& t) {
    t.Copy("photo_160x120.jpg", "a.jpg");
    t.Copy("photo_640x480.jpg", "b.jpg");
    t.Copy("gray_320x240.jpg", "c.JPG");
    t.Copy("progressive_320x240.jpg", "d.jpeg");
  }

  // Runs `trigger`, closing whatever modal dialog it opens; returns its
  // class name (the dialog may free itself on closing) and, in `owner`, the
  // window its own stands over (X11: transient for; Windows: its owner).
  static QString RunClosingModal(const std::function<void()>& trigger, QWindow** owner = nullptr) {
    QString seen;
    QTimer closer;
    closer.setInterval(10);
    QObject::connect(&closer, &QTimer::timeout, [&] {
      if (QWidget* modal = QApplication::activeModalWidget()) {
        seen = QString::fromLatin1(modal->metaObject()->className());
        if (owner) *owner = modal->windowHandle()->transientParent();
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        else modal->close();
      }
    });
    closer.start();
    trigger();
    closer.stop();
    return seen;
  }

 private slots:
  void initTestCase() {
    // A home of our own: the tree's root shows its Desktop folder.
    QVERIFY(zur_test::UsePrivateHome(home_));
    QVERIFY(QFile::copy(DataFile("photo_160x120.jpg"), home_.file("Desktop/desk.jpg")));
  }

  void init() {
    program_ = std::make_unique<zur_test::ProgramFolder>();
  }

  void cleanup() { program_.reset(); }

  void firstStartWritesConfig() {
    auto w = MakeWindow(false);
    // The folder in the system's code page, with the platform's separator.
    QCOMPARE(ConfigBytes(), "[ZurAvozodoz]\r\nOutPath=" + QByteArray::fromStdString(StoredText(program_->exe / "")) +
                                "\r\nCompressPre=75\r\nResizePre=100\r\n");
    QCOMPARE(ScrollBoxFrame->TrkAngle->value(), 75);
    QCOMPARE(ScrollBoxFrame->RzTrackBar1->value(), 100);
    QCOMPARE(ScrollBoxFrame->Lab_Percent->text(), QStringLiteral("75% "));
    QVERIFY(program_->errors.isEmpty());
  }

  void storedPercentages_data() {
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<int>("ratio");
    QTest::addColumn<int>("resize");
    QTest::addColumn<QString>("percentLabel");
    QTest::addColumn<QStringList>("expectedBoxes");
    const QByteArray s = "[ZurAvozodoz]\r\n";
    QTest::newRow("empty file") << QByteArray() << 75 << 100 << "75% " << QStringList();
    // Both sliders start at 0: a stored 0 raises no change event.
    QTest::newRow("zero") << s + "CompressPre=0\r\nResizePre=0\r\n" << 0 << 0 << "" << QStringList();
    QTest::newRow("blanks") << s + "CompressPre=  80\r\n" << 80 << 100 << "80% " << QStringList();
    QTest::newRow("lower-case names") << QByteArray("[zuravozodoz]\r\ncompresspre=60\r\n") << 60 << 100 << "60% "
                                      << QStringList();
    QTest::newRow("clamped") << s + "CompressPre=-5\r\nResizePre=150\r\n" << 0 << 100 << "" << QStringList();
    QTest::newRow("empty ratio") << s + "CompressPre=\r\nResizePre=50\r\n" << 0 << 0 << ""
                                 << QStringList{"'' is not a valid integer value."};
    QTest::newRow("bad resize") << s + "CompressPre=30\r\nResizePre=abc\r\n" << 30 << 0 << "30% "
                                << QStringList{"'abc' is not a valid integer value."};
  }
  void storedPercentages() {
    QFETCH(QByteArray, config);
    QFETCH(int, ratio);
    QFETCH(int, resize);
    QFETCH(QString, percentLabel);
    QFETCH(QStringList, expectedBoxes);
    program_->temp.Write("exe/Config.ini", config);
    auto w = MakeWindow(false);
    QCOMPARE(ScrollBoxFrame->TrkAngle->value(), ratio);
    QCOMPARE(ScrollBoxFrame->RzTrackBar1->value(), resize);
    QCOMPARE(ScrollBoxFrame->Lab_Percent->text(), percentLabel);
    QCOMPARE(program_->errors, expectedBoxes);
    QCOMPARE(ConfigBytes(), config);  // an existing file is never completed
  }

  // A program folder the user may not write: the settings go to the
  // per-user copy, and the first output folder is the pictures folder.
  void unwritableProgramFolderUsesThePerUserCopy() {
    const zur_test::DeniedAccess denied(program_->exe, zur_test::Denial::CreateInFolder);
    if (!denied.ok()) QSKIP("this system has no folder that refuses new files");
    auto w = MakeWindow(false);
    QVERIFY(program_->errors.isEmpty());
    QCOMPARE(zur_test::ReadFileString(program_->perUser),
             "[ZurAvozodoz]\r\nOutPath=" + StoredText(program_->pictures / "") + "\r\nCompressPre=75\r\nResizePre=100\r\n");
    QVERIFY(!std::filesystem::exists(program_->config));
    QCOMPARE(ScrollBoxFrame->TrkAngle->value(), 75);
    QCOMPARE(ScrollBoxFrame->RzTrackBar1->value(), 100);
  }

  // A folder named Config.ini where the program folder may be written: the
  // error box names it, the sliders stay at 0, and no per-user copy is made.
  void folderNamedConfigIniIsReported() {
    std::filesystem::create_directory(program_->config);
    auto w = MakeWindow();
    QCOMPARE(program_->errors, QStringList{"Unable to write to " + DisplayText(program_->config) + "."});
    QCOMPARE(ScrollBoxFrame->TrkAngle->value(), 0);
    QCOMPARE(ScrollBoxFrame->RzTrackBar1->value(), 0);
    QVERIFY(!std::filesystem::exists(program_->perUser));
    QVERIFY(std::filesystem::is_empty(program_->config));
  }

  // Neither the program folder nor the per-user place takes the file.
  void unwritableConfig() {
    const std::filesystem::path named = program_->MakeUnwritable();
    auto w = MakeWindow();
    QCOMPARE(program_->errors, QStringList{"Unable to write to " + DisplayText(named) + "."});
    QCOMPARE(ScrollBoxFrame->TrkAngle->value(), 0);
    QCOMPARE(ScrollBoxFrame->RzTrackBar1->value(), 0);
    QVERIFY(w->isVisible());
  }

  void windowLayout() {
    auto w = MakeWindow();
    QCOMPARE(w->windowTitle(), QStringLiteral("Zorvik专业数码照片压缩工具"));
    // 800 x 600 is the outer size: the frame the platform puts around the
    // client area counts (the offscreen platform draws a thin one).
    const QMargins frame = FrameMargins(w->frameGeometry(), w->geometry());
    QVERIFY(!frame.isNull());
    QCOMPARE(w->frameGeometry().size(), QSize(800, 600));
    // Centred as the remaining space divides (x11_windows_test: 1280 x 1024).
    const QRect area = w->screen()->availableGeometry();
    QCOMPARE(w->frameGeometry().topLeft(), area.topLeft() + QPoint((area.width() - 800) / 2, (area.height() - 600) / 2));
    QCOMPARE(w->minimumSize(), ClientSizeForOuter(QSize(800, 600), frame));
    w->resize(500, 400);
    QCOMPARE(w->frameGeometry().size(), QSize(800, 600));

    QCOMPARE(w->dxBarManager1Bar1->height() + w->dxBarManager1Bar2->height(), 63);
    QCOMPARE(w->dxBarManager1Bar1->height(), 23);
    QCOMPARE(w->Panel1->width(), 206);
    QCOMPARE(w->ShellTreeView1->height(), 295);
    QCOMPARE(w->ShellListView1->height(), 150);
    QCOMPARE(w->RzStatusBar1->height(), 19);
    QVERIFY(w->RzStatusBar1->isSizeGripEnabled());
    QCOMPARE(w->Splitter2->handleWidth(), 3);
    QVERIFY(!w->Splitter1->opaqueResize() && !w->Splitter1->childrenCollapsible());
    QVERIFY(!w->cxImage1->isEnabled());
    QCOMPARE(w->ShellListView1->toolTip(), QStringLiteral("双击显示大图"));
    // Each column as wide as its characters (the shell's where it has them).
    const int x = w->ShellListView1->fontMetrics().horizontalAdvance(QLatin1Char('X'));
    for (int c = 0; c < w->ListModel()->columnCount(); ++c)
      QCOMPARE(w->ShellListView1->header()->sectionSize(c), w->ListModel()->ColumnChars(c) * x);
    QCOMPARE(ScrollBoxFrame->parentWidget(), static_cast<QWidget*>(w->Splitter2));
    QCOMPARE(ScrollBoxFrame->parent(), w->Splitter2);  // owned through the window's tree
    // The preview lies between the list's splitter and the status line.
    QVERIFY(ScrollBoxFrame->mapTo(w->Panel2, QPoint(0, ScrollBoxFrame->height())).y() <= w->RzStatusBar1->y());

    // Bars: fixed, text under icon, the same three actions in menus and toolbar.
    QVERIFY(!w->dxBarManager1Bar2->isMovable() && !w->dxBarManager1Bar2->isFloatable());
    QCOMPARE(w->dxBarManager1Bar2->windowTitle(), QStringLiteral("工具栏"));
    QCOMPARE(w->dxBarManager1Bar2->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
    QCOMPARE(w->dxBarManager1Bar2->actions(),
             (QList<QAction*>{w->Btn_Compress, w->dxBarLargeButton2, w->dxBarLargeButton3}));
    const QList<QMenu*> menus{w->dxBarSubItem1, w->dxBarSubItem2, w->dxBarSubItem3};
    const QStringList titles{QStringLiteral("图片处理"), QStringLiteral("系统管理"), QStringLiteral("帮助")};
    const QStringList captions{QStringLiteral("开始压缩"), QStringLiteral("系统设置"), QStringLiteral("关于")};
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(menus[i]->title(), titles[i]);
      QCOMPARE(menus[i]->actions(), QList<QAction*>{w->dxBarManager1Bar2->actions()[i]});
      QCOMPARE(menus[i]->actions()[0]->text(), captions[i]);
      QCOMPARE(menus[i]->actions()[0]->toolTip(), captions[i]);
      QCOMPARE(menus[i]->actions()[0]->icon().actualSize(QSize(16, 16)), QSize(16, 16));
    }
    QVERIFY(w->createPopupMenu() == nullptr || w->contextMenuPolicy() == Qt::NoContextMenu);
  }

  void clientSizeForOuter_data() {
    QTest::addColumn<QSize>("outer");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QSize>("client");
    QTest::newRow("no frame") << QSize(800, 600) << QMargins() << QSize(800, 600);
    QTest::newRow("title bar and borders") << QSize(800, 600) << QMargins(4, 30, 4, 4) << QSize(792, 566);
    QTest::newRow("uneven") << QSize(800, 600) << QMargins(1, 2, 3, 4) << QSize(796, 594);
    QTest::newRow("frame larger than the window") << QSize(10, 10) << QMargins(8, 8, 8, 8) << QSize(0, 0);
  }
  void clientSizeForOuter() {
    QFETCH(QSize, outer);
    QFETCH(QMargins, frame);
    QFETCH(QSize, client);
    QCOMPARE(ClientSizeForOuter(outer, frame), client);
    const QRect inner(QPoint(100, 50), client);
    QCOMPARE(FrameMargins(inner.marginsAdded(frame), inner), frame);
  }

  // A frame reported later (as a window manager does after mapping): the
  // window still at its initial size is sized and centred anew; one the
  // user has resized keeps its size and only gets the new minimum.
  void lateFrameApplies() {
    auto w = MakeWindow();
    const QMargins wm(5, 28, 5, 5);
    w->ApplyOuterSize(wm);
    QCOMPARE(w->minimumSize(), QSize(790, 567));
    QCOMPARE(w->size(), QSize(790, 567));
    w->resize(900, 700);
    QCOMPARE(w->size(), QSize(900, 700));
    w->ApplyOuterSize(QMargins(6, 30, 6, 6));
    QCOMPARE(w->minimumSize(), QSize(788, 564));
    QCOMPARE(w->size(), QSize(900, 700));
  }

  void splitterClamps_data() {
    QTest::addColumn<bool>("vertical");
    QTest::addColumn<int>("delta");
    // -1: as far as the other side's minimum allows; -2: the drag itself.
    QTest::addColumn<int>("expected");
    QTest::newRow("panel wider") << false << 40 << -2;
    QTest::newRow("panel at minimum") << false << -46 << 160;
    QTest::newRow("panel below minimum") << false << -150 << 160;
    QTest::newRow("panel past the right minimum") << false << 1000 << -1;
    QTest::newRow("list taller") << true << 30 << -2;
    QTest::newRow("list below minimum") << true << -120 << 100;
    QTest::newRow("list past the preview minimum") << true << 1000 << -1;
  }
  void splitterClamps() {
    QFETCH(bool, vertical);
    QFETCH(int, delta);
    QFETCH(int, expected);
    auto w = MakeWindow();
    QSplitter* splitter = vertical ? w->Splitter2 : w->Splitter1;
    QWidget* sized = vertical ? static_cast<QWidget*>(w->ShellListView1) : w->Panel1;
    const int minimum = vertical ? 100 : 160;
    const int total = vertical ? splitter->height() : splitter->width();
    const auto size = [&] { return vertical ? sized->height() : sized->width(); };
    if (expected == -1) expected = total - splitter->handleWidth() - minimum;
    // Qt widens a handle thinner than 5 px for grabbing, which can shift a
    // free drag by one pixel; the clamps are exact.
    const int slack = expected == -2 ? 1 : 0;
    if (expected == -2) expected = size() + delta;
    DragHandle(splitter->handle(1), delta);
    QVERIFY2(qAbs(size() - expected) <= slack, qPrintable(QString("%1 vs %2").arg(size()).arg(expected)));
  }

  // Esc mid-drag cancels it: no line left, nothing applied on release;
  // the next drag works as before.
  void splitterDragCancelledByEscape() {
    auto w = MakeWindow();
    w->ShellListView1->setFocus();
    for (TSplitter* splitter : {w->Splitter1, w->Splitter2}) {
      const QList<int> before = splitter->sizes();
      DragHandle(splitter->handle(1), 30, w->ShellListView1);
      QCOMPARE(splitter->sizes(), before);
      QVERIFY(!splitter->findChild<QRubberBand*>() || !splitter->findChild<QRubberBand*>()->isVisible());
      DragHandle(splitter->handle(1), 30);
      QVERIFY2(qAbs(splitter->sizes().front() - before.front() - 30) <= 1, qPrintable(splitter->objectName()));
    }
    QVERIFY(program_->errors.isEmpty());
  }

  void startsOnTheDesktop() {
    auto w = MakeWindow();
    const QModelIndex root = w->TreeModel()->RootIndex();
    QCOMPARE(w->ShellTreeView1->currentIndex(), root);
    QVERIFY(w->ShellTreeView1->isExpanded(root));
    QCOMPARE(root.data().toString(), QStringLiteral("桌面"));
    QCOMPARE(DisplayText(w->ListModel()->Folder()), home_.file("Desktop"));
    QCOMPARE(ListNames(*w), QStringList{"desk.jpg"});
    QVERIFY(w->SelectedPaths().empty());
  }

  void treeSelectsOnRightClickAndRefusesEditing() {
    QtTempFolder t;
    t.Mkdir("sub");
    t.Write("sub/in.jpg");
    auto w = MakeWindow();
    QVERIFY(w->ShowFolder(t.path()));
    const QModelIndex folder = w->ShellTreeView1->currentIndex();
    w->ShellTreeView1->expand(folder);
    QTRY_COMPARE(w->TreeModel()->rowCount(folder), 1);  // read behind the window
    const QModelIndex sub = w->TreeModel()->index(0, 0, folder);
    QCOMPARE(sub.data().toString(), QString("sub"));
    w->ShellTreeView1->scrollTo(sub);
    QTest::mouseClick(w->ShellTreeView1->viewport(), Qt::RightButton, {}, w->ShellTreeView1->visualRect(sub).center());
    QCOMPARE(w->ListModel()->Folder(), t.File("sub"));
    QCOMPARE(ListNames(*w), QStringList{"in.jpg"});

    QTest::ignoreMessage(QtWarningMsg, "edit: editing failed");
    w->ShellTreeView1->edit(sub);
    QTest::keyClick(w->ShellTreeView1, Qt::Key_F2);
    QVERIFY(w->ShellTreeView1->indexWidget(sub) == nullptr);
  }

  void listFilterAndSort() {
    QtTempFolder t;
    for (const char* name : {"a.jpg", "b.JPEG", "c.png", "d.jpe", ".g.jpg", "IMG_10.jpg", "IMG_2.jpg"}) t.Write(name);
    t.Mkdir("e");
    t.Mkdir("f.jpg");
    auto w = MakeWindow();
    QVERIFY(w->ShowFolder(t.path()));
    QCOMPARE(ListNames(*w), (QStringList{"f.jpg", "a.jpg", "b.JPEG", "IMG_2.jpg", "IMG_10.jpg"}));
    QVERIFY(!w->ShowFolder(t.File("a.jpg")));
  }

  void refillOnlyOnFolderChange() {
    QtTempFolder a, b;
    a.Copy("photo_160x120.jpg", "one.jpg");
    b.Write("other.jpg");
    auto w = MakeWindow();
    QVERIFY(w->ShowFolder(a.path()));
    ClickRow(*w, 0);
    QCOMPARE(w->SelectedRows(), std::vector<int>{0});
    a.Write("two.jpg");
    // The shown folder again: no refill, the selection stays.
    QVERIFY(w->ShowFolder(a.path()));
    QCOMPARE(ListNames(*w), QStringList{"one.jpg"});
    QCOMPARE(w->SelectedRows(), std::vector<int>{0});
    QVERIFY(w->ShowFolder(b.path()));
    QVERIFY(w->ShowFolder(a.path()));
    QCOMPARE(ListNames(*w), (QStringList{"one.jpg", "two.jpg"}));
    QVERIFY(w->SelectedRows().empty());
  }

  // Scrolled to the end of a long folder, then another folder: the list
  // starts at its first row, and a click at the top selects that row.
  void refillStartsAtTheTop() {
    QtTempFolder many, few;
    for (int i = 0; i < 200; ++i) many.Write(QString("p%1.jpg").arg(i, 3, 10, QLatin1Char('0')));
    for (int i = 0; i < 11; ++i) few.Copy("photo_160x120.jpg", QString("q%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
    auto w = MakeWindow();
    QVERIFY(w->ShowFolder(many.path()));
    w->ShellListView1->scrollToBottom();
    QVERIFY(w->ShellListView1->verticalScrollBar()->value() > 0);
    QVERIFY(w->ShowFolder(few.path()));
    QCoreApplication::processEvents();  // the view's delayed layout
    QVERIFY(w->ShellListView1->verticalScrollBar()->maximum() > 0);  // 11 rows still scroll
    QCOMPARE(w->ShellListView1->verticalScrollBar()->value(), 0);
    QTest::mouseClick(w->ShellListView1->viewport(), Qt::LeftButton, {}, QPoint(20, 3));
    QCOMPARE(w->SelectedPaths(), std::vector<std::filesystem::path>{few.File("q00.jpg")});
    QVERIFY2(program_->errors.isEmpty(), qPrintable(program_->errors.join('|')));
  }

  void selectionThumbnailAndStatus() {
    QtTempFolder t, empty, onlyPng;
    WritePhotos(t);
    onlyPng.Write("c.png");
    auto w = MakeWindow();
    QVERIFY(w->ShowFolder(t.path()));
    QCOMPARE(ListNames(*w), (QStringList{"a.jpg", "b.jpg", "c.JPG", "d.jpeg"}));
    ClickRow(*w, 2);
    QCOMPARE(w->cxImage1->bitmap().width, 320);
    QCOMPARE(w->RzStatusPane1->text(), SelectionStatusText(1));
    ClickRow(*w, 1, Qt::ControlModifier);
    ClickRow(*w, 0, Qt::ControlModifier);
    ClickRow(*w, 1, Qt::ControlModifier);  // off again
    ClickRow(*w, 3, Qt::ControlModifier);
    // The first selected row in list order, whichever was clicked last.
    QCOMPARE(w->cxImage1->bitmap().width, 160);
    QCOMPARE(w->RzStatusPane1->text(), QStringLiteral("选定 3 个图片,按住[Shift]或[Ctrl]键进行多选。"));
    QCOMPARE(w->SelectedPaths(), (std::vector<std::filesystem::path>{t.File("a.jpg"), t.File("c.JPG"),
                                                                      t.File("d.jpeg")}));
    ClickRow(*w, 1, Qt::ShiftModifier);
    for (int row : {1, 2, 3}) QVERIFY(w->ShellListView1->selectionModel()->isRowSelected(row, {}));

    // Clicking below the rows deselects; thumbnail and status keep theirs.
    const QString status = w->RzStatusPane1->text();
    QTest::mouseClick(w->ShellListView1->viewport(), Qt::LeftButton, {},
                      QPoint(10, w->ShellListView1->viewport()->height() - 5));
    QVERIFY(w->SelectedRows().empty());
    QCOMPARE(w->RzStatusPane1->text(), status);
    QVERIFY(!w->cxImage1->bitmap().empty());

    // An empty folder keeps the old text; a folder that offers anything,
    // even an item filtered out, clears it.
    QVERIFY(w->ShowFolder(empty.path()));
    QCOMPARE(w->RzStatusPane1->text(), status);
    QVERIFY(w->ShowFolder(onlyPng.path()));
    QCOMPARE(w->ListModel()->rowCount(), 0);
    QCOMPARE(w->RzStatusPane1->text(), QString());
    QVERIFY(program_->errors.isEmpty());
  }

  // A plain click inside a multi-selection keeps only the clicked row and
  // opens no editor; the rename starts only from a click on the one row that
  // was already selected, once the double-click time has passed.
  void plainClickInsideSelection() {
    QtTempFolder t;
    WritePhotos(t);
    auto w = MakeWindow();
    QVERIFY(w->ShowFolder(t.path()));
    const auto editorOpen = [&](int row) {
      return w->ShellListView1->indexWidget(w->ListModel()->index(row, 0)) != nullptr;
    };
    // A short double-click time, so that the delayed rename comes quickly.
    // QTest's clicks never merge into a double-click (their times lie the
    // double-click time apart). A rename waits on a timer of that time:
    // before a check that none opened, no such timer is left.
    const int interval = QApplication::doubleClickInterval();
    const auto restore = qScopeGuard([interval] { QApplication::setDoubleClickInterval(interval); });
    QApplication::setDoubleClickInterval(50);
    const auto renamePending = [&] { return zur_test::HasTimerOf(w->ShellListView1, QApplication::doubleClickInterval()); };
    w->ShellListView1->setFocus();
    QTest::keyClick(w->ShellListView1, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(w->SelectedRows(), (std::vector<int>{0, 1, 2, 3}));

    ClickRow(*w, 2);
    QCOMPARE(w->SelectedRows(), std::vector<int>{2});
    QTRY_VERIFY(!renamePending());
    QVERIFY(!editorOpen(2));
    QCOMPARE(w->RzStatusPane1->text(), SelectionStatusText(1));

    // The same row again, now the only selected one: the rename opens.
    ClickRow(*w, 2);
    QVERIFY(renamePending());
    QTRY_VERIFY(editorOpen(2));
    QCOMPARE(w->SelectedRows(), std::vector<int>{2});
    QTest::keyClick(w->ShellListView1->indexWidget(w->ListModel()->index(2, 0)), Qt::Key_Escape);
    QVERIFY(!editorOpen(2));

    // Shift and Ctrl clicks still extend and toggle without an editor.
    ClickRow(*w, 0, Qt::ShiftModifier);
    QCOMPARE(w->SelectedRows(), (std::vector<int>{0, 1, 2}));
    ClickRow(*w, 1, Qt::ControlModifier);
    QCOMPARE(w->SelectedRows(), (std::vector<int>{0, 2}));
    QTRY_VERIFY(!renamePending());
    for (int row = 0; row < 4; ++row) QVERIFY(!editorOpen(row));

    // A double-click on the selected row loads the preview, no rename.
    ClickRow(*w, 3);
    QTest::mouseDClick(w->ShellListView1->viewport(), Qt::LeftButton, {}, RowPoint(*w, 3));
    // Qt 6.4's QTest double-click leaves the button down in the application's
    // state, which later tests (Ctrl+A ignores a held button) would inherit.
    if (QGuiApplication::mouseButtons() != Qt::NoButton)
      QTest::mouseRelease(w->ShellListView1->viewport(), Qt::LeftButton, {}, RowPoint(*w, 3));
    QTRY_VERIFY(!renamePending());
    QVERIFY(!editorOpen(3));
    QCOMPARE(ScrollBoxFrame->Box_source->cxImage->bitmap().width, 320);
    QVERIFY2(program_->errors.isEmpty(), qPrintable(program_->errors.join('|')));
  }

  void selectAllWithCtrlA() {
    QtTempFolder t;
    QFile photo(DataFile("photo_160x120.jpg"));
    // Copies, not links: a Windows link is a shortcut file, no photo.
    for (int i = 1; i <= 20; ++i) QVERIFY(photo.copy(t.file(QString("p%1.jpg").arg(i))));
    auto w = MakeWindow();
    QVERIFY(w->ShowFolder(t.path()));
    QSignalSpy changes(w->ShellListView1->selectionModel(), &QItemSelectionModel::selectionChanged);

    QTest::keyClick(w->ShellListView1, Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(w->ShellListView1, Qt::Key_A, Qt::ControlModifier | Qt::AltModifier);
    QVERIFY(w->SelectedRows().empty());
    QCOMPARE(changes.count(), 0);

    const int loads = TF_ZURAvozodoz::ThumbnailLoads();
    QTest::keyClick(w->ShellListView1, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(w->SelectedRows().size(), size_t(20));
    QCOMPARE(changes.count(), 1);
    QCOMPARE(TF_ZURAvozodoz::ThumbnailLoads() - loads, 1);
    QCOMPARE(w->RzStatusPane1->text(), QStringLiteral("选定 20 个图片,按住[Shift]或[Ctrl]键进行多选。"));
    QCOMPARE(w->SelectedPaths().front(), t.File("p1.jpg"));
  }

  // Ctrl+Down moves the focus and leaves the selection: the handler reads
  // the selected photo again; a click that moves both reads it once.
  void focusMoveRunsTheSelectionHandler() {
    QtTempFolder t;
    t.Copy("photo_160x120.jpg", "a.jpg");
    t.Copy("photo_640x480.jpg", "b.jpg");
    auto w = MakeWindow();
    QVERIFY(w->ShowFolder(t.path()));
    int loads = TF_ZURAvozodoz::ThumbnailLoads();
    ClickRow(*w, 0);
    QCoreApplication::processEvents();
    QCOMPARE(TF_ZURAvozodoz::ThumbnailLoads() - loads, 1);
    loads = TF_ZURAvozodoz::ThumbnailLoads();
    QTest::keyClick(w->ShellListView1, Qt::Key_Down, Qt::ControlModifier);
    QCOMPARE(w->ShellListView1->currentIndex().row(), 1);
    QCOMPARE(w->SelectedRows(), std::vector<int>{0});
    QTRY_COMPARE(TF_ZURAvozodoz::ThumbnailLoads() - loads, 1);
    QCOMPARE(w->cxImage1->bitmap().width, 160);
    QVERIFY(program_->errors.isEmpty());
  }

  void thumbnailErrors() {
    QtTempFolder t;
    t.Copy("photo_160x120.jpg", "a.jpg");
    t.Write("x.jpg", "this is plain text, not a photo\n");
    auto w = MakeWindow();
    QVERIFY(w->ShowFolder(t.path()));
    ClickRow(*w, 0);
    const QString status = w->RzStatusPane1->text();
    ClickRow(*w, 1);
    QCOMPARE(program_->errors, QStringList{"JPEG error #53."});
    QCOMPARE(w->cxImage1->bitmap().width, 160);  // the old picture stays
    QCOMPARE(w->RzStatusPane1->text(), status);   // and so does the status line
  }

  void doubleClickLoadsPreview() {
    QtTempFolder t;
    t.Write("photo.jpg", PaddedPhoto("photo_640x480.jpg", 150000));
    t.Write("gone.jpg", PaddedPhoto("photo_160x120.jpg", 0));
    auto w = MakeWindow();
    QVERIFY(w->ShowFolder(t.path()));
    QCOMPARE(ListNames(*w), (QStringList{"gone.jpg", "photo.jpg"}));
    QTest::mouseDClick(w->ShellListView1->viewport(), Qt::LeftButton, {}, RowPoint(*w, 1));
    QVERIFY2(program_->errors.isEmpty(), qPrintable(program_->errors.join('|')));
    QCOMPARE(ScrollBoxFrame->Lab_source->text(), QStringLiteral("原图效果  146 KB"));
    QCOMPARE(ScrollBoxFrame->Box_source->cxImage->bitmap().width, 640);
    QCOMPARE(ScrollBoxFrame->Box_source->cxImage->bitmap().height, 480);
    QCOMPARE(ScrollBoxFrame->Box_destination->cxImage->bitmap().width, 640);
    QCOMPARE(ScrollBoxFrame->Box_resize->cxImage->bitmap().width, 640);

    // A file deleted meanwhile: the open error (from the thumbnail of the
    // click, then from the double-click), and the preview unchanged.
    QVERIFY(QFile::remove(t.file("gone.jpg")));
    QTest::mouseDClick(w->ShellListView1->viewport(), Qt::LeftButton, {}, RowPoint(*w, 0));
    QCOMPARE(program_->errors.size(), 2);
    for (const QString& box : program_->errors)
      QVERIFY2(box.startsWith("Cannot open file \"" + t.file("gone.jpg") + "\"."), qPrintable(box));
    QCOMPARE(ScrollBoxFrame->Box_source->cxImage->bitmap().width, 640);
    QCOMPARE(ScrollBoxFrame->Lab_source->text(), QStringLiteral("原图效果  146 KB"));
  }

  void renameInTheList() {
    QtTempFolder t;
    t.Copy("photo_160x120.jpg", "a.jpg");
    t.Copy("photo_640x480.jpg", "b.jpg");
    auto w = MakeWindow();
    QVERIFY(w->ShowFolder(t.path()));
    const auto renameRow = [&](int row, const QString& name) {
      const QModelIndex index = w->ListModel()->index(row, 0);
      w->ShellListView1->edit(index);
      auto* editor = qobject_cast<QLineEdit*>(w->ShellListView1->indexWidget(index));
      QVERIFY(editor);
      editor->setText(name);
      QTest::keyClick(editor, Qt::Key_Return);
      QCoreApplication::processEvents();
    };
    ClickRow(*w, 0);
    renameRow(0, "a.TXT");
    QCOMPARE(ListNames(*w), (QStringList{"a.TXT", "b.jpg"}));
    QVERIFY(QFile::exists(t.file("a.TXT")));
    QCOMPARE(w->ListModel()->PathOf(0), t.File("a.TXT"));

    // The extension as it stands.
    program_->errors.clear();
    ClickRow(*w, 1);
    ClickRow(*w, 0);
    QCOMPARE(program_->errors, QStringList{"Unknown picture file extension (.TXT)"});

    program_->errors.clear();
    renameRow(1, "a.TXT");
    QVERIFY2(program_->errors.contains("Rename to a.TXT failed."), qPrintable(program_->errors.join('|')));
    QCOMPARE(ListNames(*w), (QStringList{"a.TXT", "b.jpg"}));
    QVERIFY(QFile::exists(t.file("b.jpg")));
  }

  void renamedToAnotherPictureType() {
    QtTempFolder t;
    t.Copy("png.jpg", "p.jpg");  // PNG bytes behind a JPEG name
    t.Copy("photo_640x480.jpg", "q.jpg");
    auto w = MakeWindow();
    QVERIFY(w->ShowFolder(t.path()));
    ClickRow(*w, 0);
    QCOMPARE(program_->errors.value(0).left(11), QString("JPEG error "));
    QVERIFY(w->ListModel()->setData(w->ListModel()->index(0, 0), QStringLiteral("p.png"), Qt::EditRole));
    QCoreApplication::processEvents();  // the row's text change reloads the thumbnail
    QCOMPARE(w->cxImage1->pictureSize(), QSize(160, 120));
    QCOMPARE(w->RzStatusPane1->text(), SelectionStatusText(1));
  }

  // A picture of another type that cannot be opened: the codec's wording of
  // a file message, with the same path text.
  void anotherPictureTypeFailsAsAPhotoDoes() {
    QtTempFolder t;
    t.Copy("png.jpg", "p.jpg");
    auto w = MakeWindow();
    QVERIFY(w->ShowFolder(t.path()));
    ClickRow(*w, 0);
    QVERIFY(w->ListModel()->setData(w->ListModel()->index(0, 0), QStringLiteral("p.png"), Qt::EditRole));
    QVERIFY(QFile::remove(t.file("p.png")));
    program_->errors.clear();
    QCoreApplication::processEvents();  // the row's text change reloads the thumbnail
    QString expected;
    try {
      DecodeJpegFile(t.File("p.png"));
    } catch (const std::exception& e) {
      expected = QString::fromStdString(e.what()) + '.';
    }
    QCOMPARE(program_->errors, QStringList{expected});
  }

  void commands() {
    QtTempFolder t;
    t.Copy("photo_160x120.jpg", "a.jpg");
    auto w = MakeWindow();
    QVERIFY(w->ShowFolder(t.path()));

    // No selected row: nothing opens.
    QCOMPARE(RunClosingModal([&] { w->Btn_Compress->trigger(); }), QString());
    QVERIFY(F_Compress == nullptr);

    // Each dialog is owned by the main window: no taskbar button of its
    // own, no minimise button under a window manager.
    ClickRow(*w, 0);
    QWindow* owner = nullptr;
    QCOMPARE(RunClosingModal([&] { w->Btn_Compress->trigger(); }, &owner), QString("TF_Compress"));
    QCOMPARE(owner, w->windowHandle());
    owner = nullptr;
    QCOMPARE(RunClosingModal([&] { w->dxBarLargeButton2->trigger(); }, &owner), QString("TF_OutPath"));
    QCOMPARE(owner, w->windowHandle());
    owner = nullptr;
    QCOMPARE(RunClosingModal([&] { w->dxBarLargeButton3->trigger(); }, &owner), QString("TF_About"));
    QCOMPARE(owner, w->windowHandle());
    QVERIFY(program_->errors.isEmpty());

    // An error box belongs to the main window, or to the dialog open then.
    QCOMPARE(ErrorBoxOwner(), static_cast<QWidget*>(w.get()));
    QWidget* inDialog = nullptr;
    QVERIFY(zur_test::RunModal<TF_About>([&] { w->dxBarLargeButton3->trigger(); },
                                         [&](TF_About* dialog) {
                                           inDialog = ErrorBoxOwner();
                                           QCOMPARE(inDialog, static_cast<QWidget*>(dialog));
                                         }));
    std::unique_ptr<QMessageBox> box(MakeErrorBox(ErrorBoxOwner(), QStringLiteral("x")));
    box->winId();
    QCOMPARE(box->windowHandle()->transientParent(), w->windowHandle());
  }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"

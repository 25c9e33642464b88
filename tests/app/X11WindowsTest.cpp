// The main window and its dialogs as real X11 windows (the xcb platform on
// an Xvfb display under openbox), read back from the X server: the taskbar's
// title in the icon name beside the caption, every dialog, folder picker and
// error box transient for the main window (or for the dialog that opened
// it), so that a window manager gives them no taskbar entry and no minimise
// button, and every window's frame centred on its owner.
#include <xcb/xcb.h>

#include <cstring>
#include <memory>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QtTest>

#include "QtTestSupport.h"
#include "X11TestSupport.h"
#include "app/U_ZURAvozodoz.h"
#include "batch/U_Compress.h"
#include "dialogs/U_About.h"
#include "dialogs/U_OutPath.h"
#include "ui/FolderPickerDialog.h"

using zur_test::QtTempFolder;

namespace {

using zur_test::Atom;
using zur_test::Connection;

// The property's value as the server holds it.
QByteArray Property(const QWidget* window, const char* name) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      Connection(),
      xcb_get_property(Connection(), 0, xcb_window_t(window->winId()), Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
      nullptr);
  QByteArray value;
  if (reply)
    value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
  free(reply);
  return value;
}

QByteArray RootProperty(const char* name) {
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root;
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      Connection(), xcb_get_property(Connection(), 0, root, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  QByteArray value;
  if (reply)
    value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)), xcb_get_property_value_length(reply));
  free(reply);
  return value;
}

// The window a window is transient for; 0 for none.
xcb_window_t TransientFor(const QWidget* window) {
  const QByteArray value = Property(window, "WM_TRANSIENT_FOR");
  xcb_window_t owner = 0;
  if (value.size() == sizeof owner) memcpy(&owner, value.constData(), sizeof owner);
  return owner;
}

xcb_window_t Id(const QWidget* window) { return xcb_window_t(window->winId()); }

xcb_window_t Root() { return xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root; }

// The window as the server places it on the screen: the outermost window
// under the root that holds it (the window manager's frame), in root
// coordinates, borders included.
struct Placed {
  QRect rect;
  bool framed = false;  // a window manager has put a frame around it
};
Placed OnScreen(const QWidget* window) {
  xcb_connection_t* c = Connection();
  xcb_window_t outer = Id(window);
  for (;;) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, outer), nullptr);
    if (!tree) return {};
    const xcb_window_t parent = tree->parent, root = tree->root;
    free(tree);
    if (parent == root || parent == XCB_WINDOW_NONE) break;
    outer = parent;
  }
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, outer), nullptr);
  xcb_translate_coordinates_reply_t* at =
      xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, outer, Root(), 0, 0), nullptr);
  Placed placed;
  if (g && at) {
    // Translation gives the inside's corner; the border lies around it.
    placed.rect = QRect(at->dst_x - g->border_width, at->dst_y - g->border_width, g->width + 2 * g->border_width,
                        g->height + 2 * g->border_width);
    placed.framed = outer != Id(window);
  }
  free(g);
  free(at);
  return placed;
}

// The frame once the window manager has drawn it and the window has stopped
// moving (our centring answers the frame's arrival).
QRect SettledFrame(const QWidget* window) {
  Placed last = OnScreen(window);
  for (int i = 0; i < 60; ++i) {
    QTest::qWait(50);
    const Placed now = OnScreen(window);
    if (now.framed && now.rect == last.rect) return now.rect;
    last = now;
  }
  qWarning("the window manager framed no window in 3 s");
  return last.rect;
}

// Where a frame of that size goes when it is centred in `area` (an odd
// pixel left over goes to the right and bottom).
QPoint CentredIn(const QRect& area, QSize frame) {
  return area.topLeft() + QPoint((area.width() - frame.width()) / 2, (area.height() - frame.height()) / 2);
}

}  // namespace

class X11WindowsTest : public QObject {
  Q_OBJECT
  QtTempFolder home_;
  std::unique_ptr<zur_test::ProgramFolder> program_;
  std::unique_ptr<TF_ZURAvozodoz> window_;

 private slots:
  void initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(Connection());
    // Run under a window manager (scripts/openbox-run.sh): wait until it runs.
    QTRY_VERIFY_WITH_TIMEOUT(!RootProperty("_NET_SUPPORTING_WM_CHECK").isEmpty(), 10000);
    QVERIFY(zur_test::UsePrivateHome(home_));
    home_.Copy("photo_160x120.jpg", "Desktop/a.jpg");
    program_ = std::make_unique<zur_test::ProgramFolder>();
    window_ = std::make_unique<TF_ZURAvozodoz>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
  }
  void cleanupTestCase() {
    window_.reset();
    program_.reset();
  }

  void taskbarTitleBesideTheCaption() {
    QCOMPARE(QString::fromUtf8(Property(window_.get(), "_NET_WM_NAME")), QStringLiteral("Zorvik专业数码照片压缩工具"));
    QCOMPARE(QString::fromUtf8(Property(window_.get(), "_NET_WM_ICON_NAME")), QStringLiteral("专业数码照片压缩工具"));
    QCOMPARE(TransientFor(window_.get()), xcb_window_t(0));
  }

  void dialogsPickerAndErrorBoxesAreTransient() {
    const xcb_window_t main = Id(window_.get());
    window_->ShellListView1->selectionModel()->select(window_->ListModel()->index(0, 0),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    const auto transient = [main](QDialog* dialog) { QCOMPARE(TransientFor(dialog), main); };
    QVERIFY(zur_test::RunModal<TF_Compress>([&] { window_->Btn_CompressClick(); }, transient));
    QVERIFY(zur_test::RunModal<TF_About>([&] { window_->dxBarLargeButton3Click(); }, transient));

    // The output folder dialog's picker is transient for the dialog; an
    // error box raised meanwhile stands over the dialog too.
    SetFolderPickerHookForTests({});
    xcb_window_t pickerOwner = 0;
    xcb_window_t dialogId = 0;
    QVERIFY(zur_test::RunModal<TF_OutPath>([&] { window_->dxBarLargeButton2Click(); },
                                           [&](TF_OutPath* dialog) {
                                             transient(dialog);
                                             dialogId = Id(dialog);
                                             QVERIFY(zur_test::RunModal<TFolderPickerDialog>(
                                                 [&] { dialog->Button3->click(); },
                                                 [&](TFolderPickerDialog* picker) { pickerOwner = TransientFor(picker); }));
                                             std::unique_ptr<QMessageBox> box(MakeErrorBox(ErrorBoxOwner(), "x"));
                                             box->show();
                                             QVERIFY(QTest::qWaitForWindowExposed(box.get()));
                                             QCOMPARE(TransientFor(box.get()), dialogId);
                                           }));
    QCOMPARE(pickerOwner, dialogId);

    std::unique_ptr<QMessageBox> box(MakeErrorBox(ErrorBoxOwner(), "x"));
    box->show();
    QVERIFY(QTest::qWaitForWindowExposed(box.get()));
    QCOMPARE(TransientFor(box.get()), main);
  }

  // Every window's whole frame, as the window manager drew it, centred: the
  // main window on the work area (1280 x 1024: its corner at 240, 212), each
  // dialog on the desktop and so on the main window, the folder picker on
  // the dialog that opened it, an error box on its owner.
  void everyWindowCentredOnItsOwner() {
    const QRect area = window_->screen()->availableGeometry();
    const QRect main = SettledFrame(window_.get());
    QCOMPARE(main.size(), QSize(800, 600));
    QCOMPARE(main.topLeft(), CentredIn(area, main.size()));
    if (area.size() == QSize(1280, 1024)) QCOMPARE(main.topLeft(), QPoint(240, 212));

    const auto centredOn = [](const QRect& owner, const QRect& frame, const char* what) {
      QVERIFY2(frame.topLeft() == CentredIn(owner, frame.size()),
               qPrintable(QStringLiteral("%1 at %2,%3 %4x%5 over %6,%7 %8x%9")
                              .arg(what)
                              .arg(frame.x())
                              .arg(frame.y())
                              .arg(frame.width())
                              .arg(frame.height())
                              .arg(owner.x())
                              .arg(owner.y())
                              .arg(owner.width())
                              .arg(owner.height())));
    };
    window_->ShellListView1->selectionModel()->select(window_->ListModel()->index(0, 0),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QVERIFY(zur_test::RunModal<TF_Compress>([&] { window_->Btn_CompressClick(); },
                                            [&](TF_Compress* d) { centredOn(main, SettledFrame(d), "batch"); }));
    QVERIFY(zur_test::RunModal<TF_About>([&] { window_->dxBarLargeButton3Click(); },
                                         [&](TF_About* d) { centredOn(main, SettledFrame(d), "about"); }));
    SetFolderPickerHookForTests({});
    QVERIFY(zur_test::RunModal<TF_OutPath>(
        [&] { window_->dxBarLargeButton2Click(); },
        [&](TF_OutPath* dialog) {
          const QRect owner = SettledFrame(dialog);
          centredOn(main, owner, "output folder");
          QVERIFY(zur_test::RunModal<TFolderPickerDialog>(
              [&] { dialog->Button3->click(); },
              [&](TFolderPickerDialog* picker) { centredOn(owner, SettledFrame(picker), "picker"); }));
          std::unique_ptr<QMessageBox> box(MakeErrorBox(ErrorBoxOwner(), "x"));
          box->show();
          centredOn(owner, SettledFrame(box.get()), "error box over the dialog");
        }));
    std::unique_ptr<QMessageBox> box(MakeErrorBox(ErrorBoxOwner(), QStringLiteral("一个很长的错误信息").repeated(8)));
    box->show();
    centredOn(main, SettledFrame(box.get()), "error box");
  }
};

QTEST_MAIN(X11WindowsTest)
#include "X11WindowsTest.moc"

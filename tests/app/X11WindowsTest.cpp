// The main window and its dialogs as real X11 windows (the xcb platform on
// an Xvfb display), read back from the X server: the taskbar's title in the
// icon name beside the caption, and every dialog, folder picker and error
// box transient for the main window (or for the dialog that opened it), so
// that a window manager gives them no taskbar entry and no minimise button.
#include <xcb/xcb.h>

#include <cstring>
#include <memory>
#include <QGuiApplication>
#include <QMessageBox>
#include <QtTest>

#include "QtTestSupport.h"
#include "app/U_ZURAvozodoz.h"
#include "batch/U_Compress.h"
#include "dialogs/U_About.h"
#include "dialogs/U_OutPath.h"
#include "ui/FolderPickerDialog.h"

using zur_test::QtTempFolder;

namespace {

xcb_connection_t* Connection() {
  auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
  return x11 ? x11->connection() : nullptr;
}

xcb_atom_t Atom(const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(Connection(), xcb_intern_atom(Connection(), 0, uint16_t(strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
  free(reply);
  return atom;
}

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

// The window a window is transient for; 0 for none.
xcb_window_t TransientFor(const QWidget* window) {
  const QByteArray value = Property(window, "WM_TRANSIENT_FOR");
  xcb_window_t owner = 0;
  if (value.size() == sizeof owner) memcpy(&owner, value.constData(), sizeof owner);
  return owner;
}

xcb_window_t Id(const QWidget* window) { return xcb_window_t(window->winId()); }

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
};

QTEST_MAIN(X11WindowsTest)
#include "X11WindowsTest.moc"

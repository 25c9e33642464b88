// The batch dialog as a real X11 window under a window manager (openbox on
// an Xvfb display): the manager offers a title only, no minimise, maximise
// or close, since a modal dialog minimised would leave a disabled main
// window with nothing to bring the dialog back.
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

#include "BatchTestSupport.h"
#include "X11TestSupport.h"
#include "batch/U_Compress.h"
#include "fileio/PathText.h"

using namespace batch_test;

namespace {

using zur_test::Atom;
using zur_test::Connection;

// The 32-bit items of a window's property as the server holds them.
QList<uint32_t> Property(xcb_window_t window, const char* name) {
  xcb_get_property_reply_t* reply = xcb_get_property_reply(
      Connection(), xcb_get_property(Connection(), 0, window, Atom(name), XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
  QList<uint32_t> items;
  if (reply && reply->format == 32) {
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply));
    for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i) items << values[i];
  }
  free(reply);
  return items;
}

xcb_window_t Root() { return xcb_setup_roots_iterator(xcb_get_setup(Connection())).data->root; }

}  // namespace

class X11DialogTest : public QObject {
  Q_OBJECT
  QProcess manager_;

 private slots:
  void initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(Connection());
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty()) QSKIP("openbox is not installed (scripts/deps.sh installs it)");
    manager_.setProgram(openbox);
    manager_.setArguments({QStringLiteral("--sm-disable")});
    manager_.start();
    QVERIFY(manager_.waitForStarted());
    // Running once it names its check window on the root.
    QTRY_VERIFY_WITH_TIMEOUT(!Property(Root(), "_NET_SUPPORTING_WM_CHECK").isEmpty(), 20000);
  }
  void cleanupTestCase() {
    manager_.terminate();
    manager_.waitForFinished(5000);
  }

  // What the window manager is told, what openbox makes of it, and a
  // minimise that openbox carries out all the same.
  void batchDialogOffersOnlyATitle() {
    ProgramFolder program;
    WriteFileBytes(program.config, ConfigText(StoredText(program.temp.Sub("out") / "")));
    F_Compress = new TF_Compress;
    F_Compress->show();
    QVERIFY(QTest::qWaitForWindowExposed(F_Compress, 20000));
    const xcb_window_t window = xcb_window_t(F_Compress->winId());
    // Functions and decorations stated: moving alone, a border and a title.
    QCOMPARE(Property(window, "_MOTIF_WM_HINTS").mid(0, 3), (QList<uint32_t>{3, 4, 10}));

    // The manager states what it offers once it has framed the window.
    QTRY_VERIFY_WITH_TIMEOUT(!Property(window, "_NET_WM_ALLOWED_ACTIONS").isEmpty(), 20000);
    const QList<uint32_t> allowed = Property(window, "_NET_WM_ALLOWED_ACTIONS");
    for (const char* action : {"_NET_WM_ACTION_MAXIMIZE_HORZ", "_NET_WM_ACTION_MAXIMIZE_VERT", "_NET_WM_ACTION_RESIZE"})
      QVERIFY2(!allowed.contains(Atom(action)), action);
    QVERIFY(allowed.contains(Atom("_NET_WM_ACTION_MOVE")));
    // A title bar all the same: the frame reaches above the client.
    QTRY_VERIFY(Property(window, "_NET_FRAME_EXTENTS").size() == 4);
    QVERIFY2(Property(window, "_NET_FRAME_EXTENTS")[2] > 10, "no title bar");

    // Openbox keeps its minimise button on every dialog: a minimise, asked
    // as a pager or the button asks it, is undone.
    struct Minimised : QObject {
      bool seen = false;
      bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowStateChange && static_cast<QWidget*>(watched)->isMinimized()) seen = true;
        return false;
      }
    } minimised;
    F_Compress->installEventFilter(&minimised);
    xcb_client_message_event_t iconify{};
    iconify.response_type = XCB_CLIENT_MESSAGE;
    iconify.format = 32;
    iconify.window = window;
    iconify.type = Atom("WM_CHANGE_STATE");
    iconify.data.data32[0] = 3 /* IconicState */;
    xcb_send_event(Connection(), 0, Root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&iconify));
    xcb_flush(Connection());
    const auto hidden = [&] { return Property(window, "_NET_WM_STATE").contains(Atom("_NET_WM_STATE_HIDDEN")); };
    QTRY_VERIFY_WITH_TIMEOUT(minimised.seen, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!hidden() && !F_Compress->isMinimized() && F_Compress->isVisible() &&
                                 Property(window, "WM_STATE").value(0) == 1 /* NormalState */,
                             20000);
    FreeDialog(F_Compress);
  }
};

QTEST_MAIN(X11DialogTest)
#include "X11DialogTest.moc"

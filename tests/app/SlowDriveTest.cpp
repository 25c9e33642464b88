// The main window with a drive whose every folder listing waits five
// seconds, as a slow or disconnected drive does (a FUSE file system of
// ours mapped to a drive letter of a Wine prefix of the test's own:
// slow_drive_test.sh). The window comes up without listing the drive, and
// expanding the drive never holds up its event loop: the window is painted
// while the listing waits, and the drive's folders show when it ends.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <QFile>
#include <QTimer>
#include <QtTest>

#include "QtTestSupport.h"
#include "app/U_ZURAvozodoz.h"
#include "ui/FolderTree.h"

using zur_test::QtTempFolder;

namespace {

// Listings of the slow drive begun and ended so far, from its state file.
struct Listings {
  int begun = -1;
  int ended = -1;
};
Listings ReadListings(const QString& state) {
  QFile file(state);
  Listings listings;
  if (!file.open(QIODevice::ReadOnly)) return listings;
  const QList<QByteArray> parts = file.readAll().simplified().split(' ');
  if (parts.size() == 2) listings = {parts[0].toInt(), parts[1].toInt()};
  return listings;
}

}  // namespace

class SlowDriveTest : public QObject {
  Q_OBJECT
  QString drive_;  // "Y:\"
  QString state_;

 private slots:
  void initTestCase() {
    drive_ = qEnvironmentVariable("ZUR_SLOW_DRIVE");
    state_ = qEnvironmentVariable("ZUR_SLOW_STATE");
    QVERIFY2(!drive_.isEmpty() && !state_.isEmpty(), "run through slow_drive_test.sh");
    QCOMPARE(GetDriveTypeW(reinterpret_cast<const wchar_t*>(drive_.utf16())), UINT(DRIVE_FIXED));
    QCOMPARE(ReadListings(state_).begun, 0);
  }

  void windowKeepsPaintingWhileTheDriveIsListed() {
    zur_test::ProgramFolder program;
    QtTempFolder home;
    QVERIFY(zur_test::UsePrivateHome(home));
    TF_ZURAvozodoz w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(!w.grab().isNull());
    // A listing of the drive on this thread would have ended before the
    // window came up; one begun behind it cannot have ended yet.
    QCOMPARE(ReadListings(state_).ended, 0);

    // The drive under the computer, shown as a drive that can be expanded.
    TFolderTreeModel* tree = w.TreeModel();
    const QModelIndex root = tree->RootIndex();
    QModelIndex computer, drive;
    for (int r = 0; r < tree->rowCount(root) && !drive.isValid(); ++r) {
      const QModelIndex entry = tree->index(r, 0, root);
      for (int d = 0; d < tree->rowCount(entry); ++d)
        if (tree->PathOf(tree->index(d, 0, entry)) == std::filesystem::path(drive_.toStdWString())) {
          computer = entry;
          drive = tree->index(d, 0, entry);
        }
    }
    QVERIFY(drive.isValid());
    QVERIFY(tree->hasChildren(drive));
    w.ShellTreeView1->expand(computer);
    QVERIFY(QTest::qWaitFor([&] { return ReadListings(state_).begun == ReadListings(state_).ended; }, 30000));
    const int before = ReadListings(state_).begun;

    // While the drive's listing waits, the window's loop runs and paints.
    int ticks = 0;
    QTimer tick;
    tick.setInterval(20);
    connect(&tick, &QTimer::timeout, [&] { ++ticks; });
    tick.start();
    w.ShellTreeView1->expand(drive);
    w.ShellTreeView1->scrollTo(drive);
    QTRY_VERIFY(ReadListings(state_).begun > before);
    const int ticksAtStart = ticks;
    QTRY_VERIFY(ticks >= ticksAtStart + 10);
    QVERIFY(!w.grab().isNull());
    const Listings during = ReadListings(state_);
    QVERIFY2(during.ended < during.begun, "the listing ended before the window could paint");
    QCOMPARE(tree->rowCount(drive), 0);

    // Then the drive's folders come, and the answers whether they have any.
    QTRY_VERIFY_WITH_TIMEOUT(tree->rowCount(drive) == 2, 30000);
    QCOMPARE(tree->index(0, 0, drive).data().toString(), QStringLiteral("a"));
    QCOMPARE(tree->index(1, 0, drive).data().toString(), QStringLiteral("b"));
    QTRY_VERIFY_WITH_TIMEOUT(!tree->IsReading(), 30000);
    QVERIFY(tree->hasChildren(tree->index(0, 0, drive)));
    QVERIFY(!tree->hasChildren(tree->index(1, 0, drive)));
    QVERIFY(program.errors.isEmpty());
    SetDesktopFolderForTests({});
  }
};

QTEST_MAIN(SlowDriveTest)
#include "SlowDriveTest.moc"

// The ui layer's rules without a window: the name order, the folder tree
// model, and paths as text.
#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QTreeView>
#include <QtTest>

#include "QtTestSupport.h"
#include "UiPlatform.h"
#include "UiTestSupport.h"
#include "ui/Desktop.h"
#include "ui/FolderTree.h"
#include "ui/NameOrder.h"
#include "ui/PathDisplay.h"

using zur_test::QtTempFolder;

class UiRulesTest : public QObject {
  Q_OBJECT

 private slots:
  void nameOrder_data() {
    QTest::addColumn<QStringList>("input");
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("numeric") << QStringList{"IMG_10.jpg", "IMG_2.jpg", "IMG_1.jpg"}
                             << QStringList{"IMG_1.jpg", "IMG_2.jpg", "IMG_10.jpg"};
    QTest::newRow("case-insensitive") << QStringList{"b.jpg", "A.jpg", "aB.jpg", "C.jpg"}
                                      << QStringList{"A.jpg", "aB.jpg", "b.jpg", "C.jpg"};
    QTest::newRow("numbers inside names") << QStringList{"a 10 (2).jpg", "a 9 (10).jpg", "a 9 (9).jpg"}
                                          << QStringList{"a 9 (9).jpg", "a 9 (10).jpg", "a 10 (2).jpg"};
    for (const ui_test::NameOrderRow& row : ui_test::PlatformNameOrderRows())
      QTest::newRow(row.name) << row.input << row.sorted;
    // Names equal to the collator still sort the same way every time.
    QTest::newRow("ties") << QStringList{"a.jpg", "A.jpg"} << QStringList{"A.jpg", "a.jpg"};
  }
  void nameOrder() {
    QFETCH(QStringList, input);
    QFETCH(QStringList, sorted);
    const std::vector<QString> names(input.begin(), input.end());
    QStringList result;
    for (int i : NameOrder().SortedOrder(names, std::vector<bool>(names.size(), false))) result << names[size_t(i)];
    QCOMPARE(result, sorted);
  }

  void folderTreeNodes() {
    QtTempFolder t;
    t.Mkdir("b/inner");
    t.Mkdir("A");
    t.Mkdir("c10");
    t.Mkdir("c9");
    t.Mkdir(".hidden/deep");
    t.Write("file.jpg");
    TFolderTreeModel model;
    const QModelIndex root = model.RootIndex();
    QCOMPARE(model.data(root, Qt::DisplayRole).toString(), QStringLiteral("桌面"));
    QCOMPARE(model.PathOf(root), TFolderTreeModel::DesktopFolder());
    QVERIFY(model.flags(root) & Qt::ItemIsSelectable);
    QVERIFY(!(model.flags(root) & Qt::ItemIsEditable));

    const QModelIndex node = model.IndexForPath(t.path());
    QVERIFY(node.isValid());
    QCOMPARE(model.PathOf(node), t.path());
    // Folders only, hidden ones left out, in the file manager's order.
    QVERIFY(model.canFetchMore(node));
    QVERIFY(model.hasChildren(node));
    model.fetchMore(node);
    QVERIFY(zur_test::WaitForTree(model));
    QStringList children;
    for (int r = 0; r < model.rowCount(node); ++r) children << model.data(model.index(r, 0, node), Qt::DisplayRole).toString();
    QCOMPARE(children, (QStringList{"A", "b", "c9", "c10"}));
    QVERIFY(model.hasChildren(model.index(1, 0, node)));   // b holds inner
    QVERIFY(!model.hasChildren(model.index(0, 0, node)));  // A is empty
    QVERIFY(!model.IndexForPath(t.File("file.jpg")).isValid());

    // Another spelling of one folder finds its node: the short name where
    // the volume keeps one, other letter case where names ignore it.
    t.Mkdir("Long Folder Name");
    const std::filesystem::path long_ = t.File("Long Folder Name");
    const QModelIndex longNode = model.IndexForPath(long_);
    QVERIFY(longNode.isValid());
    for (const std::filesystem::path& other : ui_test::PlatformOtherSpellings(long_)) {
      QCOMPARE(model.IndexForPath(other), longNode);
      QCOMPARE(model.rowCount(node), 5);
    }

    // Asking for a hidden folder builds its node on demand.
    const QModelIndex hidden = model.IndexForPath(t.File(".hidden/deep"));
    QVERIFY(hidden.isValid());
    QCOMPARE(model.PathOf(hidden), t.File(".hidden/deep"));
    QCOMPARE(model.PathOf(hidden.parent()), t.File(".hidden"));
    QCOMPARE(model.IndexForPath(t.path()), node);  // the same node again, no duplicate

    // A folder named in bytes that are no UTF-8 keeps them in its node.
    const std::filesystem::path gbk = t.path() / "\xd5\xd5\xc6\xac";
    std::filesystem::create_directory(gbk);
    TFolderTreeModel fresh;
    const QModelIndex parent = fresh.IndexForPath(t.path());
    fresh.fetchMore(parent);
    QVERIFY(zur_test::WaitForTree(fresh));
    QModelIndex found;
    for (int r = 0; r < fresh.rowCount(parent); ++r)
      if (fresh.PathOf(fresh.index(r, 0, parent)) == gbk) found = fresh.index(r, 0, parent);
    QVERIFY(found.isValid());
    QCOMPARE(found.data().toString(), DisplayText(gbk.filename()));
    QCOMPARE(fresh.IndexForPath(gbk), found);
  }

  // What stands under the desktop before its own folders, with the path a
  // folder under it is reached through.
  void fixedEntriesUnderTheDesktop() {
    TFolderTreeModel model;
    const QModelIndex root = model.RootIndex();
    QVERIFY(!model.data(root, Qt::DecorationRole).value<QIcon>().isNull());
    // Down the chain from the desktop to the volume.
    // A virtual step (no path) is the virtual item that holds the next one.
    const ui_test::FixedEntryRow row = ui_test::PlatformFixedEntry();
    QModelIndex found = root;
    for (size_t i = 0; i < row.chain.size(); ++i) {
      const std::filesystem::path& step = row.chain[i];
      const QModelIndex parent = found;
      found = QModelIndex();
      for (int r = 0; r < model.rowCount(parent) && !found.isValid(); ++r) {
        const QModelIndex child = model.index(r, 0, parent);
        if (model.PathOf(child) != step) continue;
        bool holdsNext = !step.empty() || i + 1 == row.chain.size();
        for (int c = 0; c < model.rowCount(child) && !holdsNext; ++c)
          holdsNext = model.PathOf(model.index(c, 0, child)) == row.chain[i + 1];
        if (holdsNext) found = child;
      }
      QVERIFY2(found.isValid(), qPrintable(DisplayText(step)));
      if (step.empty()) {
        QVERIFY(!model.data(found, Qt::DisplayRole).toString().isEmpty());
        QVERIFY(!model.canFetchMore(found));
      }
    }
    const std::filesystem::path volume = row.chain.back();
    QVERIFY(found.data().toString().contains(row.volumeText));
    QVERIFY(!model.data(found, Qt::DecorationRole).value<QIcon>().isNull());
    QCOMPARE(model.IndexForPath(volume), found);
    QCOMPARE(model.IndexForPath(row.below).parent(), found);
  }

  void manySiblingsAreNotOpenedToDrawTheirButtons() {
    QtTempFolder t;
    for (int i = 0; i < 501; ++i) t.Mkdir(QString("d%1").arg(i));
    TFolderTreeModel model;
    const QModelIndex many = model.IndexForPath(t.path());
    model.fetchMore(many);
    QVERIFY(zur_test::WaitForTree(model));
    QCOMPARE(model.rowCount(many), 501);
    // Empty, but not read until expanded: the button goes then.
    const QModelIndex first = model.index(0, 0, many);
    QVERIFY(model.hasChildren(first));
    QVERIFY(model.canFetchMore(first));
    model.fetchMore(first);
    QVERIFY(zur_test::WaitForTree(model));
    QVERIFY(!model.hasChildren(first));
    // Among few siblings the answer is exact once the helper has asked.
    t.Mkdir("d0/a");
    t.Mkdir("d0/b/inner");
    const QModelIndex d0 = model.IndexForPath(t.File("d0/a")).parent();
    QVERIFY(zur_test::WaitForTree(model));
    QVERIFY(!model.hasChildren(model.IndexForPath(t.File("d0/a"))));
    QVERIFY(model.hasChildren(model.IndexForPath(t.File("d0/b"))));
    QVERIFY(d0.isValid());
  }

  // A folder whose reads take long (a slow or disconnected drive) holds up
  // neither the model's caller nor a view's painting: its children and the
  // answer whether it has subfolders come from a helper thread, its
  // siblings are shown without waiting for that answer, and a model that
  // goes while a read waits is left alone by it.
  void aSlowFolderNeverHoldsTheWindow() {
    QtTempFolder t;
    t.Mkdir("slow/a/inner");
    t.Mkdir("slow/b");
    t.Mkdir("quick");
    zur_test::SlowFolders slow(t.File("slow"));
    TFolderTreeModel model(nullptr, slow.Source());
    const QModelIndex top = model.IndexForPath(t.path());
    QVERIFY(top.isValid());
    model.fetchMore(top);
    // The listing comes without the slow folder's answer, expandable meanwhile.
    QTRY_COMPARE(model.rowCount(top), 2);
    const QModelIndex slowNode = model.index(1, 0, top);
    QCOMPARE(model.PathOf(slowNode), t.File("slow"));
    QVERIFY(slow.Started() >= 1);
    QVERIFY(model.hasChildren(slowNode));

    QTreeView view;
    view.setModel(&model);
    view.resize(300, 400);
    view.show();
    view.expand(top);
    view.expand(slowNode);  // fetchMore: the listing waits on its helper
    view.scrollTo(slowNode);
    QTRY_VERIFY(slow.Started() >= 2);
    QVERIFY(!view.grab().isNull());
    QCOMPARE(model.rowCount(slowNode), 0);
    QVERIFY(model.hasChildren(slowNode));
    QVERIFY(!model.canFetchMore(slowNode));  // asked once
    QVERIFY(model.IsReading());

    slow.Release();
    QTRY_COMPARE(model.rowCount(slowNode), 2);
    QVERIFY(zur_test::WaitForTree(model));
    QCOMPARE(model.index(0, 0, slowNode).data().toString(), QStringLiteral("a"));
    QVERIFY(model.hasChildren(model.index(0, 0, slowNode)));
    QVERIFY(!model.hasChildren(model.index(1, 0, slowNode)));
    QVERIFY(!model.hasChildren(model.index(0, 0, top)));  // quick is empty
    QVERIFY(!view.grab().isNull());
    QVERIFY(!slow.ReadOnUiThread());

    // The model goes while its listing waits; the listing ends later.
    zur_test::SlowFolders stalled(t.File("slow"));
    auto gone = std::make_unique<TFolderTreeModel>(nullptr, stalled.Source());
    const QModelIndex stalledNode = gone->IndexForPath(t.File("slow"));
    QVERIFY(stalledNode.isValid());
    gone->fetchMore(stalledNode);
    QTRY_VERIFY(stalled.Started() >= 1);
    gone.reset();
    stalled.Release();
    QTRY_COMPARE(stalled.Ended(), stalled.Started());
    QTest::qWait(2 * int(TFolderTreeModel::kProbeWait.count()));
  }

  void pathsAsText() {
    for (const ui_test::PathTextRow& row : ui_test::PlatformPathTextRows()) {
      QCOMPARE(DisplayText(row.path), row.shown);
      if (!row.typed.isEmpty()) QCOMPARE(PathFromDisplay(row.typed), row.path);
    }
    for (const ui_test::FolderUrlRow& row : ui_test::PlatformFolderUrlRows()) {
      const QUrl url = FolderUrl(row.folder);
      if (row.exact) QCOMPARE(url, QUrl::fromLocalFile(row.localFile));
      if (!row.localFile.isEmpty()) QCOMPARE(url.toLocalFile(), row.localFile);
      QCOMPARE(url.host(), row.host);
      if (!row.encoded.isEmpty()) QCOMPARE(url.toEncoded(), row.encoded);
    }
    QCOMPARE(PathFromDisplay(QString()), std::filesystem::path());
    QCOMPARE(FolderUrl(std::filesystem::path()), QUrl());
  }

  // An in-place edit of a name that shows with U+FFFD: the unedited start
  // and end keep their bytes, the edited middle is the typed text, and a
  // middle holding U+FFFD is refused.
  void editedNames_data() {
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QByteArray>("name");  // empty: refused
    for (const ui_test::EditedNameRow& row : ui_test::PlatformEditedNameRows())
      QTest::newRow(row.name) << row.stored << row.typed << row.edited;
    // A name that shows as it is takes the typed text, U+FFFD and all.
    QTest::newRow("valid name") << QByteArray("a.jpg") << QStringLiteral("\uFFFD.jpg") << QByteArray("\xef\xbf\xbd.jpg");
  }
  void editedNames() {
    QFETCH(QByteArray, stored);
    QFETCH(QString, typed);
    QFETCH(QByteArray, name);
    const std::optional<std::filesystem::path> edited = EditedName(stored.toStdString(), typed);
    if (name.isEmpty()) {
      QVERIFY(!edited);
      return;
    }
    QVERIFY(edited);
    QCOMPARE(QByteArray::fromStdString(edited->u8string()), name);
    QCOMPARE(DisplayText(*edited), typed);
  }

  // The whole frame is centred, not the client area: a title bar above the
  // client moves the client down by half its height.
  void centredClientPosition_data() {
    QTest::addColumn<QRect>("available");
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QMargins>("frame");
    QTest::addColumn<QPoint>("position");
    QTest::newRow("no frame") << QRect(0, 0, 800, 600) << QSize(447, 122) << QMargins() << QPoint(176, 239);
    QTest::newRow("title bar") << QRect(0, 0, 1024, 768) << QSize(473, 107) << QMargins(8, 31, 8, 8)
                               << QPoint(275, 342);
    QTest::newRow("thin symmetric frame") << QRect(0, 0, 800, 800) << QSize(473, 107) << QMargins(2, 2, 2, 2)
                                          << QPoint(163, 346);
    // A work area that does not start at 0: a taskbar on top, a second screen.
    QTest::newRow("offset work area") << QRect(1920, 40, 1280, 984) << QSize(484, 285) << QMargins(1, 20, 1, 1)
                                      << QPoint(2318, 399);
    QTest::newRow("odd pixel right and below") << QRect(0, 0, 801, 601) << QSize(100, 100) << QMargins()
                                               << QPoint(350, 250);
  }
  void centredClientPosition() {
    QFETCH(QRect, available);
    QFETCH(QSize, client);
    QFETCH(QMargins, frame);
    QFETCH(QPoint, position);
    QCOMPARE(CentredClientPosition(available, client, frame), position);
  }

  void dialogWindowRules() {
    QDialog dialog(nullptr, kCloseBoxDialogFlags);
    auto* button = new QPushButton(QStringLiteral("确定"), &dialog);
    button->setDefault(true);
    dialog.resize(300, 100);
    IgnoreEscape(&dialog);
    CentreOnDesktopWhenShown(&dialog);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QCOMPARE(dialog.frameGeometry().center(), dialog.screen()->availableGeometry().center());
    // Escape, from the dialog or from its button, neither closes nor presses.
    QSignalSpy pressed(button, &QPushButton::clicked);
    for (QWidget* target : QList<QWidget*>{&dialog, button}) {
      QTest::keyClick(target, Qt::Key_Escape);
      QVERIFY(dialog.isVisible());
    }
    QCOMPARE(pressed.count(), 0);
    // Other keys still reach the dialog: Enter presses the default button.
    QTest::keyClick(&dialog, Qt::Key_Return);
    QCOMPARE(pressed.count(), 1);
    // Only the first showing centres; the user's move is kept.
    dialog.hide();
    dialog.move(5, 5);
    dialog.show();
    QCOMPARE(dialog.pos(), QPoint(5, 5));
  }
};

QTEST_MAIN(UiRulesTest)
#include "UiRulesTest.moc"

// The ui layer's rules without a window: the name order, the folder tree
// model, and paths as text.
#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The shell's scripting interface of that name is not needed here and
// would clash with fileio's FolderItem.
#define FolderItem ShellDispatchFolderItem
#include <shlobj.h>
#undef FolderItem
#endif

#include "QtTestSupport.h"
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
#ifdef _WIN32
    // Explorer's order: letters before Han characters.
    QTest::newRow("letters before Han") << QStringList{"照片.jpg", "b.jpg", "A.jpg"}
                                        << QStringList{"A.jpg", "b.jpg", "照片.jpg"};
#else
    // The Chinese collation puts Han characters first.
    QTest::newRow("Han before letters") << QStringList{"b.jpg", "照片.jpg", "A.jpg"}
                                        << QStringList{"照片.jpg", "A.jpg", "b.jpg"};
#endif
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
    QStringList children;
    for (int r = 0; r < model.rowCount(node); ++r) children << model.data(model.index(r, 0, node), Qt::DisplayRole).toString();
    QCOMPARE(children, (QStringList{"A", "b", "c9", "c10"}));
    QVERIFY(model.hasChildren(model.index(1, 0, node)));   // b holds inner
    QVERIFY(!model.hasChildren(model.index(0, 0, node)));  // A is empty
    QVERIFY(!model.IndexForPath(t.File("file.jpg")).isValid());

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
#ifdef _WIN32
    // The shell's desktop items in the shell's order: among them the
    // documents (a folder with a path), the computer and the recycle bin
    // (virtual, without one), named and drawn as the shell has them.
    const auto look = [](int special) {
      LPITEMIDLIST item = nullptr;
      SHFILEINFOW info{};
      if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, special, &item)))
        SHGetFileInfoW(reinterpret_cast<LPCWSTR>(item), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_DISPLAYNAME);
      CoTaskMemFree(item);
      return QString::fromWCharArray(info.szDisplayName);
    };
    QStringList fixed;
    for (int r = 0; r < model.rowCount(root) && model.PathOf(model.index(r, 0, root)).parent_path() != model.PathOf(root);
         ++r)
      fixed << model.data(model.index(r, 0, root), Qt::DisplayRole).toString();
    const int documents = fixed.indexOf(look(CSIDL_PERSONAL));
    const int bin = fixed.indexOf(look(CSIDL_BITBUCKET));
    const int computerRow = fixed.indexOf(look(CSIDL_DRIVES));
    QVERIFY(documents >= 0 && bin >= 0 && computerRow >= 0);
    QVERIFY(!model.PathOf(model.index(documents, 0, root)).empty());
    const QModelIndex recycleBin = model.index(bin, 0, root);
    QVERIFY(model.PathOf(recycleBin).empty());
    QVERIFY(model.flags(recycleBin) & Qt::ItemIsSelectable);
    QVERIFY(!model.data(recycleBin, Qt::DecorationRole).value<QIcon>().isNull());

    // The computer holds the drives.
    const QModelIndex computer = model.index(computerRow, 0, root);
    QVERIFY(model.PathOf(computer).empty());
    QVERIFY(!model.data(computer, Qt::DisplayRole).toString().isEmpty());
    QVERIFY(!model.canFetchMore(computer));
    const std::filesystem::path drive = L"C:\\";
    QModelIndex found;
    for (int r = 0; r < model.rowCount(computer); ++r)
      if (model.PathOf(model.index(r, 0, computer)) == drive) found = model.index(r, 0, computer);
    QVERIFY(found.isValid());
    QVERIFY(found.data().toString().contains(QStringLiteral("C:")));
    QVERIFY(!model.data(found, Qt::DecorationRole).value<QIcon>().isNull());
    QCOMPARE(model.IndexForPath(drive), found);
    QCOMPARE(model.IndexForPath(L"C:\\windows").parent(), found);
#else
    QModelIndex found;
    for (int r = 0; r < model.rowCount(root); ++r)
      if (model.PathOf(model.index(r, 0, root)) == "/") found = model.index(r, 0, root);
    QVERIFY(found.isValid());
    QCOMPARE(model.IndexForPath("/"), found);
    QCOMPARE(model.IndexForPath("/usr").parent(), found);
#endif
  }

  void manySiblingsAreNotOpenedToDrawTheirButtons() {
    QtTempFolder t;
    for (int i = 0; i < 501; ++i) t.Mkdir(QString("d%1").arg(i));
    TFolderTreeModel model;
    const QModelIndex many = model.IndexForPath(t.path());
    model.fetchMore(many);
    QCOMPARE(model.rowCount(many), 501);
    // Empty, but not read until expanded: the button goes then.
    const QModelIndex first = model.index(0, 0, many);
    QVERIFY(model.hasChildren(first));
    QVERIFY(model.canFetchMore(first));
    model.fetchMore(first);
    QVERIFY(!model.hasChildren(first));
    // Among few siblings the answer is exact at once.
    t.Mkdir("d0/a");
    t.Mkdir("d0/b/inner");
    const QModelIndex d0 = model.IndexForPath(t.File("d0"));
    QVERIFY(!model.hasChildren(model.IndexForPath(t.File("d0/a"))));
    QVERIFY(model.hasChildren(model.IndexForPath(t.File("d0/b"))));
    QVERIFY(d0.isValid());
  }

  void pathsAsText() {
#ifdef _WIN32
    // UTF-16 both ways: nothing is lost, a name outside GBK included; the
    // "/" of Qt's paths becomes "\".
    const std::filesystem::path chinese = L"C:\\用户\\照片\\";
    QCOMPARE(DisplayText(chinese), QStringLiteral("C:\\用户\\照片\\"));
    QCOMPARE(PathFromDisplay(QStringLiteral("C:/用户/照片/")), chinese);
    const std::filesystem::path korean = L"D:\\사진 \U0001F600\\";
    QCOMPARE(PathFromDisplay(DisplayText(korean)), korean);

    // The file manager gets the folder itself, a share's server as host.
    QCOMPARE(FolderUrl(chinese), QUrl::fromLocalFile(QStringLiteral("C:/用户/照片/")));
    QCOMPARE(FolderUrl(korean).toLocalFile(), QStringLiteral("D:/사진 \U0001F600/"));
    const QUrl share = FolderUrl(L"\\\\server\\share\\输出\\");
    QCOMPARE(share.host(), QStringLiteral("server"));
    QCOMPARE(share.toLocalFile(), QStringLiteral("//server/share/输出/"));
    QCOMPARE(FolderUrl(L"E:\\").toLocalFile(), QStringLiteral("E:/"));
#else
    const std::filesystem::path gbk = "/mnt/\xd5\xd5\xc6\xac 01.jpg";
    // Shown with replacement characters, never turned back.
    QCOMPARE(DisplayText(gbk), QStringLiteral("/mnt/\uFFFD\uFFFD\u01AC 01.jpg"));
    const std::filesystem::path chinese = "/home/用户/照片/";
    QCOMPARE(DisplayText(chinese), QStringLiteral("/home/用户/照片/"));
    QCOMPARE(PathFromDisplay(QStringLiteral("/home/用户/照片/")), chinese);

    // The file manager gets the folder's own bytes.
    QCOMPARE(FolderUrl(chinese), QUrl::fromLocalFile(QStringLiteral("/home/用户/照片/")));
    QCOMPARE(FolderUrl("/mnt/\xd5\xd5/").toEncoded(), QByteArray("file:///mnt/%D5%D5/"));
#endif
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
    const QByteArray gbk = "\xd5\xd5\xc6\xac 01.jpg";  // shows as "\uFFFD\uFFFD\u01AC 01.jpg"
    const QString shown = QStringLiteral("\uFFFD\uFFFD\u01AC 01.jpg");
    QTest::newRow("end edited") << gbk << QString(shown).replace("01", "02") << QByteArray("\xd5\xd5\xc6\xac 02.jpg");
    QTest::newRow("start edited") << gbk << "x" + shown << QByteArray("x\xd5\xd5\xc6\xac 01.jpg");
    QTest::newRow("one unshown byte deleted") << gbk << shown.mid(1) << QByteArray("\xd5\xc6\xac 01.jpg");
    QTest::newRow("typed whole") << gbk << QStringLiteral("照片 01.jpg") << QByteArray("照片 01.jpg");
    QTest::newRow("U+FFFD in the edit") << gbk << QStringLiteral("a\uFFFD.jpg") << QByteArray();
    // A name that shows as it is takes the typed text, U+FFFD and all.
    QTest::newRow("valid name") << QByteArray("a.jpg") << QStringLiteral("\uFFFD.jpg") << QByteArray("\xef\xbf\xbd.jpg");
  }
  void editedNames() {
#ifdef _WIN32
    QSKIP("Windows names are UTF-16 text and always show as they are stored");
#else
    QFETCH(QByteArray, stored);
    QFETCH(QString, typed);
    QFETCH(QByteArray, name);
    const std::optional<std::filesystem::path> edited = EditedName(stored.toStdString(), typed);
    if (name.isEmpty()) {
      QVERIFY(!edited);
      return;
    }
    QVERIFY(edited);
    QCOMPARE(QByteArray::fromStdString(edited->native()), name);
    QCOMPARE(DisplayText(*edited), typed);
#endif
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

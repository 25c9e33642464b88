// The photo list on Windows shows the folder as the shell does: each
// heading, alignment, width and cell is what the shell itself returns for
// that folder and file, the names are the shell's display names (without
// the extension when Explorer hides it), while the filter, the order and
// every path keep the parsing name.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>
// The shell's scripting interface of that name is not needed here and
// would clash with fileio's FolderItem.
#define FolderItem ShellDispatchFolderItem
#include <shlobj.h>
#undef FolderItem
#include <shlwapi.h>

#include <QtTest>

#include "QtTestSupport.h"
#include "app/PhotoList.h"
#include "app/U_ZURAvozodoz.h"
#include "ui/FolderTree.h"
#include "ui/Desktop.h"

using zur_test::QtTempFolder;

namespace {

QString Text(STRRET& text, PCUITEMID_CHILD item) {
  wchar_t buffer[520] = {};
  return SUCCEEDED(StrRetToBufW(&text, item, buffer, 520)) ? QString::fromWCharArray(buffer) : QString("<none>");
}

// Explorer's "hide extensions of known file types", for as long as it lives.
class HiddenExtensions {
 public:
  explicit HiddenExtensions(bool hide) {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced", 0,
                    nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    DWORD size = sizeof old_;
    had_ = RegQueryValueExW(key_, L"HideFileExt", nullptr, nullptr, reinterpret_cast<BYTE*>(&old_), &size) ==
           ERROR_SUCCESS;
    const DWORD value = hide ? 1 : 0;
    RegSetValueExW(key_, L"HideFileExt", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  ~HiddenExtensions() {
    if (had_)
      RegSetValueExW(key_, L"HideFileExt", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&old_), sizeof old_);
    else
      RegDeleteValueW(key_, L"HideFileExt");
    RegCloseKey(key_);
  }
  HiddenExtensions(const HiddenExtensions&) = delete;
  HiddenExtensions& operator=(const HiddenExtensions&) = delete;

 private:
  HKEY key_ = nullptr;
  DWORD old_ = 0;
  bool had_ = false;
};

// The headings of the columns a folder (a path or a virtual folder's
// parsing name) shows by default, as its own shell folder gives them.
// The shell's display name of a special folder (CSIDL_...).
QString SpecialFolderName(int special) {
  LPITEMIDLIST item = nullptr;
  SHFILEINFOW info{};
  if (SUCCEEDED(SHGetSpecialFolderLocation(nullptr, special, &item)))
    SHGetFileInfoW(reinterpret_cast<LPCWSTR>(item), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_DISPLAYNAME);
  CoTaskMemFree(item);
  return QString::fromWCharArray(info.szDisplayName);
}

QStringList DefaultHeadings(const std::wstring& folder) {
  QStringList headings;
  PIDLIST_ABSOLUTE pidl = nullptr;
  if (FAILED(SHParseDisplayName(folder.c_str(), nullptr, &pidl, 0, nullptr))) return {"<unparsed>"};
  IShellFolder2* shell = nullptr;
  if (SUCCEEDED(SHBindToObject(nullptr, pidl, nullptr, IID_PPV_ARGS(&shell)))) {
    for (UINT i = 0; i < 1000; ++i) {
      SHCOLSTATEF state = 0;
      SHELLDETAILS heading{};
      if (FAILED(shell->GetDefaultColumnState(i, &state)) || FAILED(shell->GetDetailsOf(nullptr, i, &heading))) break;
      if ((state & SHCOLSTATE_ONBYDEFAULT) && !(state & SHCOLSTATE_HIDDEN)) headings << Text(heading.str, nullptr);
    }
    shell->Release();
  }
  CoTaskMemFree(pidl);
  return headings;
}

}  // namespace

class ShellListTest : public QObject {
  Q_OBJECT
  DesktopThread thread_;  // the shell's folders want COM

 private slots:
  void columnsAndCellsAreTheShells_data() {
    QTest::addColumn<bool>("hide");
    QTest::newRow("extensions shown") << false;
    QTest::newRow("extensions hidden") << true;
  }
  void columnsAndCellsAreTheShells() {
    QFETCH(bool, hide);
    HiddenExtensions extensions(hide);
    QtTempFolder t;
    t.Copy("photo_160x120.jpg", "a.jpg");
    t.Write("b.JPEG", QByteArray(2098 * 1024, 'x'));
    t.Write("c.png");
    t.Mkdir("f.jpg");
    TPhotoListModel model;
    model.Fill(t.path());
    QCOMPARE(model.rowCount(), 3);
    QVERIFY(model.columnCount() > 1);

    for (int row = 0; row < model.rowCount(); ++row) {
      // What the shell says of the file, asked from the file's own side.
      PIDLIST_ABSOLUTE pidl = nullptr;
      QVERIFY(SUCCEEDED(SHParseDisplayName(model.PathOf(row).c_str(), nullptr, &pidl, 0, nullptr)));
      IShellFolder2* parent = nullptr;
      PCUITEMID_CHILD child = nullptr;
      QVERIFY(SUCCEEDED(SHBindToParent(pidl, IID_PPV_ARGS(&parent), &child)));
      STRRET name{};
      QVERIFY(SUCCEEDED(parent->GetDisplayNameOf(child, SHGDN_INFOLDER, &name)));
      const QString shown = Text(name, child);
      QCOMPARE(model.data(model.index(row, 0), Qt::DisplayRole).toString(), shown);
      QVERIFY(!model.data(model.index(row, 0), Qt::DecorationRole).value<QIcon>().isNull());

      int column = 0;
      for (UINT i = 0; i < 1000; ++i) {
        SHCOLSTATEF state = 0;
        if (FAILED(parent->GetDefaultColumnState(i, &state))) break;
        if (!(state & SHCOLSTATE_ONBYDEFAULT) || (state & SHCOLSTATE_HIDDEN)) continue;
        SHELLDETAILS heading{};
        SHELLDETAILS cell{};
        QVERIFY(SUCCEEDED(parent->GetDetailsOf(nullptr, i, &heading)));
        QVERIFY(SUCCEEDED(parent->GetDetailsOf(child, i, &cell)));
        QCOMPARE(model.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), Text(heading.str, nullptr));
        QCOMPARE(model.ColumnChars(column), heading.cxChar);
        // The first column, the name, is left-aligned whatever its format.
        const int align =
            column > 0 && (heading.fmt & LVCFMT_JUSTIFYMASK) == LVCFMT_RIGHT ? Qt::AlignRight : Qt::AlignLeft;
        QCOMPARE(model.data(model.index(row, column), Qt::TextAlignmentRole).toInt() & int(Qt::AlignHorizontal_Mask),
                 align);
        QCOMPARE(model.headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt() &
                     int(Qt::AlignHorizontal_Mask),
                 align);
        if (column > 0) QCOMPARE(model.data(model.index(row, column), Qt::DisplayRole).toString(), Text(cell.str, child));
        ++column;
      }
      QCOMPARE(column, model.columnCount());
      parent->Release();
      CoTaskMemFree(pidl);
    }

    // The filter, the order and the paths are the parsing names'.
    QCOMPARE(model.Row(0).name, QStringLiteral("f.jpg"));
    QCOMPARE(model.Row(1).name, QStringLiteral("a.jpg"));
    QCOMPARE(model.PathOf(2), t.File("b.JPEG"));
    QCOMPARE(model.data(model.index(1, 0), Qt::DisplayRole).toString(), hide ? "a" : "a.jpg");

    // A rename types a display name: a hidden extension stays on the file.
    QVERIFY(model.setData(model.index(1, 0), QStringLiteral("z"), Qt::EditRole));
    QVERIFY(QFile::exists(t.file(hide ? "z.jpg" : "z")));
    QCOMPARE(model.PathOf(1), t.File(hide ? "z.jpg" : "z"));
  }

  // Under the desktop, the shell's own desktop items: among them the
  // documents (a folder with a path), the computer and the recycle bin
  // (virtual, without one), named and drawn as the shell has them.
  void desktopItemsAsTheShellHasThem() {
    const auto look = SpecialFolderName;
    TFolderTreeModel model;
    const QModelIndex root = model.RootIndex();
    QStringList names;
    for (int r = 0; r < model.rowCount(root); ++r) names << model.index(r, 0, root).data().toString();
    const int documents = names.indexOf(look(CSIDL_PERSONAL));
    const int bin = names.indexOf(look(CSIDL_BITBUCKET));
    const int computer = names.indexOf(look(CSIDL_DRIVES));
    QVERIFY2(documents >= 0 && bin >= 0 && computer >= 0, qPrintable(names.join('|')));
    QVERIFY(!model.PathOf(model.index(documents, 0, root)).empty());
    const QModelIndex recycleBin = model.index(bin, 0, root);
    QVERIFY(model.PathOf(recycleBin).empty());
    QVERIFY(model.flags(recycleBin) & Qt::ItemIsSelectable);
    QVERIFY(!model.data(recycleBin, Qt::DecorationRole).value<QIcon>().isNull());
    QVERIFY(model.PathOf(model.index(computer, 0, root)).empty());
    const QModelIndex drives = model.index(computer, 0, root);
    QVERIFY(model.rowCount(drives) > 0);
    // A drive shows as "C:" at first, expandable without being read; its
    // name and icon from the shell, which read the medium, follow from a
    // helper thread.
    QModelIndex c;
    for (int r = 0; r < model.rowCount(drives); ++r)
      if (model.PathOf(model.index(r, 0, drives)) == std::filesystem::path(L"C:\\")) c = model.index(r, 0, drives);
    QVERIFY(c.isValid());
    QVERIFY(model.hasChildren(c));
    QVERIFY(!model.data(c, Qt::DecorationRole).value<QIcon>().isNull());
    SHFILEINFOW info{};
    QVERIFY(SHGetFileInfoW(L"C:\\", 0, &info, sizeof info, SHGFI_DISPLAYNAME));
    QTRY_COMPARE(c.data().toString(), QString::fromWCharArray(info.szDisplayName));
  }

  // A virtual folder of the desktop (no file-system path: the computer, the
  // recycle bin) can be selected; the list then shows no rows, under the
  // shell's own columns of that folder (the computer has them, its name
  // left-aligned), or the name column alone where the shell offers none.
  void virtualFoldersSelected() {
    zur_test::ProgramFolder program;
    QtTempFolder home;
    QVERIFY(zur_test::UsePrivateHome(home));
    home.Copy("photo_160x120.jpg", "Desktop/a.jpg");
    TF_ZURAvozodoz w;
    QCOMPARE(w.ListModel()->rowCount(), 1);
    const auto name = SpecialFolderName;
    const QModelIndex root = w.TreeModel()->RootIndex();
    QStringList seen;
    for (int r = 0; r < w.TreeModel()->rowCount(root); ++r) {
      const QModelIndex node = w.TreeModel()->index(r, 0, root);
      if (!w.TreeModel()->PathOf(node).empty()) continue;
      const QString shown = node.data().toString();
      seen << shown;
      const QString parsing = w.TreeModel()->VirtualNameOf(node);
      QVERIFY2(parsing.startsWith(QLatin1String("::{")), qPrintable(shown + ": " + parsing));
      w.ShellTreeView1->setCurrentIndex(node);
      QCOMPARE(w.ShellTreeView1->currentIndex(), node);
      QCOMPARE(w.ListModel()->rowCount(), 0);
      QCOMPARE(w.ListModel()->VirtualName(), parsing);
      QStringList expected = DefaultHeadings(parsing.toStdWString());
      if (expected.isEmpty()) expected << QStringLiteral("Name");
      QStringList headings;
      for (int c = 0; c < w.ListModel()->columnCount(); ++c)
        headings << w.ListModel()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
      QCOMPARE(headings, expected);
      QVERIFY(!(w.ListModel()->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).toInt() &
                (Qt::AlignRight | Qt::AlignHCenter)));
      if (shown == name(CSIDL_DRIVES)) QVERIFY2(headings.size() > 1, qPrintable(headings.join('|')));
    }
    QVERIFY2(seen.contains(name(CSIDL_DRIVES)) && seen.contains(name(CSIDL_BITBUCKET)), qPrintable(seen.join('|')));
    QVERIFY(program.errors.isEmpty());
    SetDesktopFolderForTests({});
  }
};

QTEST_MAIN(ShellListTest)
#include "ShellListTest.moc"

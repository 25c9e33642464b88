// The Windows shell as the program uses it. Its own folder browser as
// PickFolder shows it, driven through its window from inside its modal
// loop: the instruction line, no edit box and no new-folder button, the
// other windows disabled and the critical-error boxes off while it shows,
// and the chosen folder's path. And ShellOpen of a folder, which shows it in
// the file manager, and of an address, which starts its program shown.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <shlobj.h>

#include <functional>
#include <string>
#include <vector>
#include <QTimer>
#include <QtTest>

#include "QtTestSupport.h"
#include "ShellWindowsTestSupport_win.h"
#include "ui/Desktop.h"

namespace fs = std::filesystem;
using zur_test::QtTempFolder;

namespace {

struct Child {
  HWND window;
  std::wstring className;
  std::wstring text;
  bool visible;
};

std::vector<Child> Children(HWND parent) {
  std::vector<Child> children;
  EnumChildWindows(
      parent,
      [](HWND window, LPARAM list) -> BOOL {
        wchar_t className[64] = {};
        wchar_t text[256] = {};
        GetClassNameW(window, className, 64);
        GetWindowTextW(window, text, 256);
        reinterpret_cast<std::vector<Child>*>(list)->push_back({window, className, text, IsWindowVisible(window) != 0});
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&children));
  return children;
}

// Runs PickFolder with the real browser; `script` gets the browser's window
// once it is up and must end it (IDOK or IDCANCEL). False when the browser
// never showed.
bool PickWith(const std::function<void(HWND)>& script, const QString& text, fs::path& folder, bool& chosen) {
  bool ran = false;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (ran) return;
    if (HWND browser = zur_test::FindFolderBrowser()) {
      ran = true;
      script(browser);
    }
  });
  poll.start();
  chosen = PickFolder(nullptr, text, QStringLiteral("桌面"), folder);
  return ran;
}

// Selects `folder` in the browser, which has another selection or none,
// and tells whether the tree's selection moved. Under Wine a selection by
// path can miss once when a folder on the path has just changed (see
// BrowseCallback in ui/Desktop_win.cpp), so it asks again until it moves.
bool Select(HWND browser, const fs::path& folder) {
  const HWND tree = FindWindowExW(browser, nullptr, WC_TREEVIEWW, nullptr);
  const LRESULT before = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
  for (int request = 0; request < 3; ++request) {
    SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, LPARAM(folder.c_str()));
    if (SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0) != before) return true;
  }
  return false;
}

void Press(HWND browser, int button) {
  PostMessageW(browser, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), LPARAM(GetDlgItem(browser, button)));
}

}  // namespace

class ShellBrowserTest : public QObject {
  Q_OBJECT
  DesktopThread thread_;  // the shell's browser wants COM

 private slots:
  void instructionAboveTheTreeAndNoEditBoxOrNewFolderButton() {
    // A window of the program that the browser must disable while it shows.
    HWND other = CreateWindowExW(0, L"STATIC", L"other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    QVERIFY(other);
    const UINT errorMode = SetErrorMode(0);
    SetErrorMode(errorMode);

    fs::path folder;
    bool chosen = true;
    std::vector<Child> children;
    bool otherEnabled = true;
    UINT modeWhileShown = 0;
    QVERIFY(PickWith(
        [&](HWND browser) {
          children = Children(browser);
          otherEnabled = IsWindowEnabled(other) != 0;
          modeWhileShown = SetErrorMode(0);
          SetErrorMode(modeWhileShown);
          Press(browser, IDCANCEL);
        },
        QStringLiteral("另存为"), folder, chosen));
    QVERIFY(!chosen);

    bool instruction = false;
    QStringList buttons;
    for (const Child& child : children) {
      QVERIFY2(child.className != L"Edit" || !child.visible, "an edit box shows");
      if (child.text == L"另存为" && child.visible) instruction = true;
      if (child.className == L"Button" && child.visible) buttons << QString::fromStdWString(child.text);
    }
    QVERIFY(instruction);
    QCOMPARE(buttons.size(), 2);  // confirm and cancel, no new-folder button

    QVERIFY(!otherEnabled);
    QVERIFY(IsWindowEnabled(other));
    QVERIFY(modeWhileShown & SEM_FAILCRITICALERRORS);
    QCOMPARE(SetErrorMode(errorMode), errorMode);
    DestroyWindow(other);
  }

  // The chosen folder's path comes back without a final separator, except
  // a drive's root, which keeps its "\".
  void chosenFolder_data() {
    QTest::addColumn<QString>("target");  // "<temp>": a Chinese-named folder in the temporary folder
    QTest::newRow("folder") << "<temp>";
    QTest::newRow("drive root") << "C:\\";
  }
  void chosenFolder() {
    QFETCH(QString, target);
    QtTempFolder t;
    t.Mkdir(QStringLiteral("输出 目录"));
    const fs::path wanted = target == "<temp>" ? t.File(QStringLiteral("输出 目录")) : PathFromDisplay(target);
    fs::path folder;
    bool chosen = false;
    bool selected = false;
    QVERIFY(PickWith(
        [&](HWND browser) {
          selected = Select(browser, wanted);
          Press(browser, IDOK);
        },
        QStringLiteral("另存为"), folder, chosen));
    QVERIFY(selected);
    QVERIFY(chosen);
    QCOMPARE(DisplayText(folder), DisplayText(wanted));
  }

  // A folder given on entry is selected when the browser opens; a cancel
  // keeps it.
  void existingFolderIsPreselectedAndKeptOnCancel() {
    QtTempFolder t;
    t.Mkdir("sub");
    fs::path folder = t.File("sub");
    bool chosen = false;
    QVERIFY(PickWith([&](HWND browser) { Press(browser, IDOK); }, "t", folder, chosen));
    QVERIFY(chosen);
    QCOMPARE(folder, t.File("sub"));
    QVERIFY(PickWith([&](HWND browser) { Press(browser, IDCANCEL); }, "t", folder, chosen));
    QVERIFY(!chosen);
    QCOMPARE(folder, t.File("sub"));
  }

  void openingAFolderShowsItInTheFileManager() {
    QtTempFolder t;
    const QString name = QStringLiteral("打开的 目录");
    t.Mkdir(name);
    ShellOpen(nullptr, FolderUrl(t.File(name) / ""));
    // The file manager is another program: its window carries the folder's name.
    HWND shown = nullptr;
    const std::wstring title = name.toStdWString();
    QVERIFY(QTest::qWaitFor([&] { return (shown = FindWindowW(nullptr, title.c_str())) != nullptr; }, 30000));
    PostMessageW(shown, WM_CLOSE, 0, 0);
  }

  // An address starts the program registered for its protocol asked to show
  // normally: a browser not running yet opens its first window as it is
  // asked to, and hidden nobody would see it.
  void anAddressOpensShownNormally() {
    QtTempFolder t;
    const fs::path report = t.File("shown.txt");
    const std::wstring probe = QDir::toNativeSeparators(QStringLiteral("Z:" ZUR_SHOW_PROBE)).toStdWString();
    const std::wstring command = L"\"" + probe + L"\" \"" + report.native() + L"\" \"%1\"";
    const wchar_t* const protocol = L"zur-show-test";
    HKEY key = nullptr;
    QCOMPARE(RegCreateKeyExW(HKEY_CLASSES_ROOT, protocol, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
             LONG(ERROR_SUCCESS));
    RegSetValueExW(key, L"URL Protocol", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
    HKEY open = nullptr;
    QCOMPARE(RegCreateKeyExW(key, L"shell\\open\\command", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &open, nullptr),
             LONG(ERROR_SUCCESS));
    RegSetValueExW(open, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()),
                   DWORD((command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(open);
    RegCloseKey(key);

    ShellOpen(nullptr, QUrl(QStringLiteral("zur-show-test:about")));
    QFile shown(QString::fromStdWString(report.native()));
    const bool reported = QTest::qWaitFor([&] { return shown.exists() && shown.size() > 0; }, 30000);
    RegDeleteTreeW(HKEY_CLASSES_ROOT, protocol);
    QVERIFY(reported);
    QVERIFY(shown.open(QIODevice::ReadOnly));
    QCOMPARE(shown.readAll(), QByteArray("1 ") + QByteArray::number(SW_SHOWNORMAL));
  }
};

QTEST_MAIN(ShellBrowserTest)
#include "ShellBrowserTest.moc"

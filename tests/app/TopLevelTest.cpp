// The main window among the system's real windows (the "windows" platform
// under Wine on an X display): its outer size and minimum as GetWindowRect
// and WM_GETMINMAXINFO give them, the one taskbar entry with the
// application title, minimising and restoring through that entry, and the
// owner of every dialog, folder browser and error box.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commctrl.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <QMessageBox>
#include <QtTest>

#include "QtTestSupport.h"
#include "ShellWindowsTestSupport_win.h"
#include "ui/ErrorBox.h"
#include "app/U_ZURAvozodoz.h"
#include "batch/U_Compress.h"
#include "dialogs/U_About.h"
#include "dialogs/U_OutPath.h"

using zur_test::QtTempFolder;

namespace {

HWND Handle(const QWidget* w) { return reinterpret_cast<HWND>(w->window()->winId()); }

QString Text(HWND window) {
  wchar_t text[256] = {};
  GetWindowTextW(window, text, 256);
  return QString::fromWCharArray(text);
}

QSize OuterSize(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return QSize(r.right - r.left, r.bottom - r.top);
}

// The windows the taskbar gives a button: visible top-level windows of this
// thread that no window owns and that are no tool windows.
std::vector<HWND> TaskbarWindows() {
  std::vector<HWND> found;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM list) -> BOOL {
        if (IsWindowVisible(window) && !GetWindow(window, GW_OWNER) &&
            !(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_TOOLWINDOW))
          reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

// Runs trigger, which shows the default error box; returns the native owner
// the box had, after closing it.
HWND ErrorBoxOwnerOf(const std::function<void()>& trigger) {
  HWND owner = nullptr;
  bool seen = false;
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box || seen) return;
    seen = true;
    owner = GetWindow(Handle(box), GW_OWNER);
    box->done(QMessageBox::Ok);
  });
  poll.start();
  trigger();
  return owner;
}

}  // namespace

// 800 x 600 logical pixels in the device pixels Windows counts.
QSize Scaled(const QWidget* window, QSize size) {
  const qreal ratio = window->devicePixelRatioF();
  return QSize(int(std::lround(size.width() * ratio)), int(std::lround(size.height() * ratio)));
}

class TopLevelTest : public QObject {
  Q_OBJECT
  QtTempFolder home_;
  std::unique_ptr<zur_test::ProgramFolder> program_;
  std::unique_ptr<TF_ZURAvozodoz> window_;
  HWND main_ = nullptr;

 private slots:
  void initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("windows"));
    QVERIFY(zur_test::UsePrivateHome(home_));
    home_.Copy("photo_160x120.jpg", "Desktop/a.jpg");
    program_ = std::make_unique<zur_test::ProgramFolder>();
    window_ = std::make_unique<TF_ZURAvozodoz>();
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    main_ = Handle(window_.get());
  }
  void cleanupTestCase() {
    window_.reset();
    program_.reset();
  }

  void outerSizeAsWindowsMeasuresIt() {
    QTRY_COMPARE(OuterSize(main_), Scaled(window_.get(), QSize(800, 600)));
    RECT outer{};
    GetWindowRect(main_, &outer);
    // The work area's centre in device pixels (the screen starts at 0, 0).
    const QPointF centre = QRectF(window_->screen()->availableGeometry()).center() * window_->devicePixelRatioF();
    QVERIFY(qAbs((outer.left + outer.right) / 2.0 - centre.x()) <= 2);
    QVERIFY(qAbs((outer.top + outer.bottom) / 2.0 - centre.y()) <= 2);

    MINMAXINFO limits{};
    SendMessageW(main_, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&limits));
    QCOMPARE(QSize(limits.ptMinTrackSize.x, limits.ptMinTrackSize.y), Scaled(window_.get(), QSize(800, 600)));
    window_->resize(300, 200);
    QTRY_COMPARE(OuterSize(main_), Scaled(window_.get(), QSize(800, 600)));
    window_->resize(900, 700);
    QTRY_VERIFY(OuterSize(main_).width() > Scaled(window_.get(), QSize(800, 600)).width());
    window_->resize(1, 1);
    QTRY_COMPARE(OuterSize(main_), Scaled(window_.get(), QSize(800, 600)));
  }

  void oneTaskbarEntryWithTheApplicationTitle() {
    QCOMPARE(Text(main_), QStringLiteral("Zorvik专业数码照片压缩工具"));
    const HWND entry = GetWindow(main_, GW_OWNER);
    QVERIFY(entry);
    QCOMPARE(Text(entry), QStringLiteral("专业数码照片压缩工具"));
    QCOMPARE(TaskbarWindows(), std::vector<HWND>{entry});

    // The main window's minimise button minimises the entry and hides the
    // main window; restoring the entry from the taskbar brings it back.
    SendMessageW(main_, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    QTRY_VERIFY(IsIconic(entry));
    QTRY_VERIFY(!IsWindowVisible(main_));
    SendMessageW(entry, WM_SYSCOMMAND, SC_RESTORE, 0);
    QTRY_VERIFY(!IsIconic(entry));
    QTRY_VERIFY(IsWindowVisible(main_));
    QTRY_VERIFY(GetActiveWindow() == main_);
    QCOMPARE(OuterSize(main_), Scaled(window_.get(), QSize(800, 600)));
  }

  // Each dialog is owned by the main window, so the taskbar keeps its one
  // entry; an error box belongs to the main window, or to the dialog open.
  void dialogsFolderBrowserAndErrorBoxesAreOwned() {
    const HWND entry = GetWindow(main_, GW_OWNER);
    window_->ShellListView1->selectionModel()->select(window_->ListModel()->index(0, 0),
                                                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QCOMPARE(window_->SelectedRows().size(), size_t(1));
    // A fixed-size dialog's frame has no sizing border, whose resize cursors
    // would do nothing: a caption, the system menu where it has a close box.
    const auto owned = [&](QDialog* dialog) {
      QCOMPARE(GetWindow(Handle(dialog), GW_OWNER), main_);
      QCOMPARE(TaskbarWindows(), std::vector<HWND>{entry});
      const LONG_PTR style = GetWindowLongPtrW(Handle(dialog), GWL_STYLE);
      const LONG_PTR menu = qobject_cast<TF_Compress*>(dialog) ? 0 : WS_SYSMENU;
      QCOMPARE(style & (WS_CAPTION | WS_THICKFRAME | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX),
               LONG_PTR(WS_CAPTION) | menu);
    };
    QVERIFY(zur_test::RunModal<TF_Compress>([&] { window_->Btn_CompressClick(); }, owned));
    QVERIFY(zur_test::RunModal<TF_About>([&] { window_->dxBarLargeButton3Click(); }, owned));

    // The output folder dialog: its folder browser is the shell's, owned by
    // the dialog; an error raised inside it belongs to it as well.
    SetFolderPickerHookForTests({});
    SetErrorBoxHookForTests({});
    HWND browserOwner = nullptr;
    HWND boxOwner = nullptr;
    HWND dialogHandle = nullptr;
    QVERIFY(zur_test::RunModal<TF_OutPath>([&] { window_->dxBarLargeButton2Click(); },
                                           [&](TF_OutPath* dialog) {
                                             owned(dialog);
                                             dialogHandle = Handle(dialog);
                                             QTimer poll;
                                             poll.setInterval(20);
                                             QObject::connect(&poll, &QTimer::timeout, [&] {
                                               if (HWND browser = zur_test::FindFolderBrowser()) {
                                                 poll.stop();
                                                 browserOwner = GetWindow(browser, GW_OWNER);
                                                 PostMessageW(browser, WM_COMMAND, IDCANCEL, 0);
                                               }
                                             });
                                             poll.start();
                                             dialog->Button3->click();
                                             boxOwner = ErrorBoxOwnerOf([] { ShowDefaultError("in a dialog"); });
                                             QCOMPARE(boxOwner, Handle(dialog));
                                           }));
    QVERIFY(browserOwner);
    QCOMPARE(browserOwner, dialogHandle);
    QCOMPARE(ErrorBoxOwnerOf([] { ShowDefaultError("no dialog open"); }), main_);
    SetErrorBoxHookForTests([this](const QString& text) { program_->errors << text; });
  }

  // The program's resources: its icon, the version information as About
  // shows it, and the manifest.
  void executableResources() {
    const std::wstring exe = QDir::toNativeSeparators(QStringLiteral("Z:" ZUR_PROGRAM)).toStdWString();
    DWORD ignored = 0;
    std::vector<char> info(GetFileVersionInfoSizeW(exe.c_str(), &ignored));
    QVERIFY(!info.empty());
    QVERIFY(GetFileVersionInfoW(exe.c_str(), 0, DWORD(info.size()), info.data()));
    const auto value = [&](const wchar_t* name) {
      const std::wstring key = std::wstring(L"\\StringFileInfo\\080404b0\\") + name;
      wchar_t* text = nullptr;
      UINT length = 0;
      if (!VerQueryValueW(info.data(), key.c_str(), reinterpret_cast<void**>(&text), &length)) return QString();
      return QString::fromWCharArray(text);
    };
    TF_About about;
    QCOMPARE(value(L"ProductName"), about.Label1->text());
    QCOMPARE(QStringLiteral("ver:") + value(L"ProductVersion"), about.Label2->text());
    QCOMPARE(QStringLiteral("ver:") + value(L"FileVersion"), about.Label2->text());
    QVERIFY(about.Label3->text().startsWith(value(L"CompanyName") + QLatin1Char(' ')));
    QCOMPARE(value(L"FileDescription"), QStringLiteral("专业数码照片压缩工具"));

    const HMODULE module = LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    QVERIFY(module);
    QVERIFY(FindResourceW(module, MAKEINTRESOURCEW(1), RT_GROUP_ICON));
    const HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), RT_MANIFEST);
    QVERIFY(manifest);
    const QByteArray text(static_cast<const char*>(LockResource(LoadResource(module, manifest))),
                          int(SizeofResource(module, manifest)));
    for (const char* part : {"level=\"asInvoker\"", "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">PerMonitorV2<",
                             "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                             "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"})
      QVERIFY2(text.contains(part), part);
    QCOMPARE(text.count("<supportedOS "), 1);  // Windows 10 and 11 only: nothing the program cannot run on
    FreeLibrary(module);
  }

  // Closing the taskbar entry (its button's "close window") closes the
  // main window, as the main window's own close box does. Last: it ends
  // the window of every case above.
  void closingTheEntryClosesTheMainWindow() {
    const HWND entry = GetWindow(main_, GW_OWNER);
    SendMessageW(entry, WM_SYSCOMMAND, SC_CLOSE, 0);
    QTRY_VERIFY(!window_->isVisible());
    QVERIFY(IsWindow(entry));  // the entry goes with the window itself
  }
};

QTEST_MAIN(TopLevelTest)
#include "TopLevelTest.moc"

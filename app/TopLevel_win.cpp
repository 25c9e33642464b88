// Windows: the taskbar shows a button for every visible top-level window
// that no other window owns, labelled with that window's text; the text is
// also what its caption shows. So the button with the application title
// belongs to a window of its own, the application window: it is visible
// but has no size, carries the title and the program's icon, and owns the
// main window, which therefore has no button. Minimising the main window
// minimises the application window, which hides the windows it owns;
// restoring it from the taskbar shows them again and gives the main window
// (or its open dialog) the focus. The frame is measured with GetWindowRect,
// invisible resize borders included, as Windows counts a window's size.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <dwmapi.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include "app/TopLevel.h"
#include "app/WindowSize.h"

namespace {

constexpr wchar_t kClassName[] = L"ZURAvozodozApplication";

bool OnWindowsPlatform() { return QGuiApplication::platformName() == QLatin1String("windows"); }

// The widget's window handle once it exists; never creates it (winId()
// would, even from inside the messages of its creation).
HWND HandleOf(const QWidget* widget) {
  if (!widget || !OnWindowsPlatform() || !widget->windowHandle() || !widget->windowHandle()->handle()) return nullptr;
  return reinterpret_cast<HWND>(widget->windowHandle()->winId());
}

// Lives as long as the main window (its child object); all on the UI thread.
class TaskbarEntry : public QObject {
 public:
  static TaskbarEntry* Of(const QWidget* mainWindow) {
    return instance_ && instance_->main_ == mainWindow ? instance_ : nullptr;
  }

  TaskbarEntry(QWidget* mainWindow, const QString& title) : QObject(mainWindow), main_(mainWindow) {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &TaskbarEntry::Proc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);  // fails harmlessly when registered already
    const std::wstring text = title.toStdWString();
    // No size, in the middle of the screen: seen only as its taskbar button.
    // No caption or system menu either, which would make Wine have a window
    // manager frame it.
    window_ = CreateWindowExW(0, kClassName, text.c_str(), WS_POPUP | WS_CLIPSIBLINGS | WS_MINIMIZEBOX,
                              GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr,
                              nullptr, instance, nullptr);
    if (!window_) return;
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    // The executable's own icon (resource 1) for the button and Alt+Tab.
    const auto icon = [instance](int metricX, int metricY) {
      return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(metricX),
                                           GetSystemMetrics(metricY), LR_DEFAULTCOLOR | LR_SHARED));
    };
    SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon(SM_CXICON, SM_CYICON)));
    SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon(SM_CXSMICON, SM_CYSMICON)));
    // The taskbar's preview of the button shows the main window, drawn on
    // request (WM_DWMSENDICONICTHUMBNAIL), not this window of no size.
    const BOOL iconic = TRUE;
    DwmSetWindowAttribute(window_, DWMWA_FORCE_ICONIC_REPRESENTATION, &iconic, sizeof iconic);
    DwmSetWindowAttribute(window_, DWMWA_HAS_ICONIC_BITMAP, &iconic, sizeof iconic);
    instance_ = this;
  }

  ~TaskbarEntry() override {
    if (instance_ == this) instance_ = nullptr;
    if (!window_) return;
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    // Windows destroys the windows an owner owns along with it: the main
    // window's own handle goes with Qt, after this.
    if (const HWND main = HandleOf(main_)) SetWindowLongPtrW(main, GWLP_HWNDPARENT, 0);
    DestroyWindow(window_);
  }

  TaskbarEntry(const TaskbarEntry&) = delete;
  TaskbarEntry& operator=(const TaskbarEntry&) = delete;

  // The main window's messages, before Qt handles them.
  bool MainWindowMessage(const MSG* msg, qintptr* result) {
    const HWND main = HandleOf(main_);
    if (!main || !window_ || msg->hwnd != main) return false;
    switch (msg->message) {
      case WM_SHOWWINDOW:
        // Qt makes a window without a transient parent unowned each time it
        // shows it; it is ours again before it becomes visible.
        if (msg->wParam && GetWindow(main, GW_OWNER) != window_)
          SetWindowLongPtrW(main, GWLP_HWNDPARENT, LONG_PTR(window_));
        if (msg->wParam && !IsWindowVisible(window_)) ShowWindow(window_, SW_SHOWNOACTIVATE);
        return false;
      case WM_GETMINMAXINFO:
        // The system's defaults stand but for the least size.
        if (!minimumOuter_.isEmpty()) {
          auto* limits = reinterpret_cast<MINMAXINFO*>(msg->lParam);
          const QSize least = LeastOuter();
          limits->ptMinTrackSize.x = least.width();
          limits->ptMinTrackSize.y = least.height();
          *result = 0;
          return true;
        }
        return false;
      case WM_WINDOWPOSCHANGING: {
        // Sizes set by the program keep the least size too (Qt's own limit
        // is rounded down to stay below it).
        auto* place = reinterpret_cast<WINDOWPOS*>(msg->lParam);
        if (!minimumOuter_.isEmpty() && !(place->flags & SWP_NOSIZE) && !IsIconic(main) && !IsZoomed(main)) {
          const QSize least = LeastOuter();
          place->cx = std::max(place->cx, least.width());
          place->cy = std::max(place->cy, least.height());
        }
        return false;
      }
      case WM_SYSCOMMAND:
        if ((msg->wParam & 0xFFF0) == SC_MINIMIZE) {
          ShowWindow(window_, SW_MINIMIZE);
          *result = 0;
          return true;
        }
        return false;
    }
    return false;
  }

  void SetMinimumOuter(const QSize& outer) { minimumOuter_ = outer; }

  // The least outer size in device pixels.
  QSize LeastOuter() const {
    const qreal ratio = main_->devicePixelRatioF();
    return QSize(int(std::lround(minimumOuter_.width() * ratio)), int(std::lround(minimumOuter_.height() * ratio)));
  }

 private:
  // The window that should have the focus: an open modal dialog, else the
  // main window.
  HWND FocusTarget() const {
    if (HWND modal = HandleOf(QApplication::activeModalWidget())) return modal;
    return HandleOf(main_);
  }

  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<TaskbarEntry*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    const HWND main = HandleOf(self->main_);
    switch (message) {
      case WM_SIZE:
        // The main window goes and comes with it, and so do the windows
        // the main window owns (its dialogs). Windows hides an owner's own
        // windows itself; Wine does not.
        if (main && wParam == SIZE_MINIMIZED) {
          ShowOwnedPopups(main, FALSE);
          ShowOwnedPopups(window, FALSE);
        }
        if (main && wParam == SIZE_RESTORED) {
          ShowOwnedPopups(window, TRUE);
          ShowOwnedPopups(main, TRUE);
          PostMessageW(window, WM_APP, 0, 0);
        }
        break;
      case WM_DWMSENDICONICTHUMBNAIL:
        // At most HIWORD x LOWORD pixels, the main window's picture fitted in.
        if (self->main_) {
          const QImage picture = self->main_->grab().toImage().scaled(
              QSize(HIWORD(lParam), LOWORD(lParam)), Qt::KeepAspectRatio, Qt::SmoothTransformation);
          if (const HBITMAP bitmap = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied).toHBITMAP()) {
            DwmSetIconicThumbnail(window, bitmap, 0);
            DeleteObject(bitmap);
          }
        }
        return 0;
      case WM_ACTIVATE:
        // Activated through its button or Alt+Tab: passed on once the
        // activation (and a restore) is over.
        if (LOWORD(wParam) != WA_INACTIVE) PostMessageW(window, WM_APP, 0, 0);
        return 0;
      case WM_APP:
        if (!IsIconic(window))
          if (HWND target = self->FocusTarget()) SetActiveWindow(target);
        return 0;
      case WM_SYSCOMMAND:
        // The button's "close": the main window closes as its own close box would.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
          if (main && IsWindowEnabled(main)) PostMessageW(main, WM_CLOSE, 0, 0);
          return 0;
        }
        break;
      case WM_CLOSE:
        // From the outside (a task manager, the taskbar): the main window's
        // closing ends the program, not this window's.
        if (main && IsWindowEnabled(main)) PostMessageW(main, WM_CLOSE, 0, 0);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
  }

  static TaskbarEntry* instance_;
  QSize minimumOuter_;  // logical pixels; empty until set
  QPointer<QWidget> main_;
  HWND window_ = nullptr;
};

TaskbarEntry* TaskbarEntry::instance_ = nullptr;

}  // namespace

namespace top_level {

void AttachTaskbarEntry(QWidget* mainWindow, const QString& title) {
  // Other platforms of the Windows build (offscreen in tests) have no taskbar.
  if (!OnWindowsPlatform()) {
    mainWindow->setWindowIconText(title);
    return;
  }
  new TaskbarEntry(mainWindow, title);
}

bool MainWindowMessage(QWidget* mainWindow, void* message, qintptr* result) {
  TaskbarEntry* entry = TaskbarEntry::Of(mainWindow);
  return entry && entry->MainWindowMessage(static_cast<const MSG*>(message), result);
}

void KeepOuterSize(QWidget* mainWindow, const QSize& outer, bool resizeNow) {
  TaskbarEntry* entry = TaskbarEntry::Of(mainWindow);
  const HWND handle = HandleOf(mainWindow);
  RECT now{};
  RECT client{};
  if (!entry || !handle || !GetWindowRect(handle, &now) || !GetClientRect(handle, &client)) return;
  entry->SetMinimumOuter(outer);
  const qreal ratio = mainWindow->devicePixelRatioF();
  const QSize device(int(std::lround(outer.width() * ratio)), int(std::lround(outer.height() * ratio)));
  // Qt's own least client size, rounded down, never asks for more than the
  // frame leaves of the least outer size; the exact limit is the system's.
  const int frameWidth = (now.right - now.left) - (client.right - client.left);
  const int frameHeight = (now.bottom - now.top) - (client.bottom - client.top);
  mainWindow->setMinimumSize(int(std::floor((device.width() - frameWidth) / ratio)),
                             int(std::floor((device.height() - frameHeight) / ratio)));
  if (!resizeNow || (now.right - now.left == device.width() && now.bottom - now.top == device.height())) return;
  // Grown or shrunk around its centre, which the caller placed; once Qt has
  // applied its own (rounded) geometry.
  QTimer::singleShot(0, mainWindow, [handle, device] {
    RECT at{};
    if (!GetWindowRect(handle, &at)) return;
    SetWindowPos(handle, nullptr, (at.left + at.right - device.width()) / 2, (at.top + at.bottom - device.height()) / 2,
                 device.width(), device.height(), SWP_NOZORDER | SWP_NOACTIVATE);
  });
}

QMargins MeasuredFrame(const QWidget* window) {
  const HWND handle = HandleOf(window);
  RECT outer{};
  RECT client{};
  if (!handle || !GetWindowRect(handle, &outer) || !GetClientRect(handle, &client))
    return FrameMargins(window->frameGeometry(), window->geometry());
  POINT topLeft{client.left, client.top};
  POINT bottomRight{client.right, client.bottom};
  ClientToScreen(handle, &topLeft);
  ClientToScreen(handle, &bottomRight);
  // Device pixels to the window's logical ones.
  const qreal ratio = window->devicePixelRatioF();
  const auto logical = [ratio](LONG devicePixels) { return int(std::lround(devicePixels / ratio)); };
  return QMargins(logical(topLeft.x - outer.left), logical(topLeft.y - outer.top), logical(outer.right - bottomRight.x),
                  logical(outer.bottom - bottomRight.y));
}

}  // namespace top_level

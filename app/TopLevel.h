// How the main window stands among the desktop's windows: its entry in the
// taskbar and its frame as the system measures the outer size. One body per
// desktop, TopLevel_<desktop>.cpp.
#pragma once

#include <QMargins>
#include <QString>
#include <QWidget>

namespace top_level {

// Gives the main window its taskbar entry titled `title` while its caption
// stays its own. X11: the window's icon name (_NET_WM_ICON_NAME). Windows:
// an application window that carries the title and owns the main window,
// whose taskbar button it takes over (minimising the main window minimises
// it; restoring it brings the main window back). Call once, before the
// window is first shown; the entry lives as long as the window.
void AttachTaskbarEntry(QWidget* mainWindow, const QString& title);

// The main window's native messages, before Qt handles them (its
// nativeEvent): true when handled, with the result in `result`. Only
// Windows handles any (the minimise button and the owner).
bool MainWindowMessage(QWidget* mainWindow, void* message, qintptr* result);

// The outer size `outer` (logical pixels) as the system counts it: the
// least the user can make the window, and with `resizeNow` its size now.
// Windows: in device pixels, rounded once (WM_GETMINMAXINFO, SetWindowPos),
// so that no fraction of a scaled frame adds a pixel. Elsewhere the client
// size the caller gave from the measured frame already is exact.
void KeepOuterSize(QWidget* mainWindow, const QSize& outer, bool resizeNow);

// The frame's extent on each side of the client area, in the window's
// logical pixels, as the system counts a window's outer size (Windows:
// GetWindowRect, invisible resize borders included). Meaningful once the
// window has its native frame.
QMargins MeasuredFrame(const QWidget* window);

}  // namespace top_level

// X11 (and the offscreen platform): the taskbar reads the icon name, and
// the frame is what the window manager reports around the client.
#include "app/TopLevel.h"

#include "app/WindowSize.h"

namespace top_level {

void AttachTaskbarEntry(QWidget* mainWindow, const QString& title) { mainWindow->setWindowIconText(title); }

bool MainWindowMessage(QWidget*, void*, qintptr*) { return false; }

void KeepOuterSize(QWidget*, const QSize&, bool) {}

QMargins MeasuredFrame(const QWidget* window) { return FrameMargins(window->frameGeometry(), window->geometry()); }

}  // namespace top_level

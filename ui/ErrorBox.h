// The default error box: how an error that escapes a handler is shown.
#pragma once

#include <functional>
#include <QString>

class QFont;
class QMessageBox;
class QWidget;

inline constexpr const char* kApplicationTitle = "专业数码照片压缩工具";

// The message with a full stop appended when its last character sorts
// after "." (a message ending in "." or below gets none).
QString ErrorBoxText(const QString& message);

// Room a title bar takes besides its caption: the window icon, the
// minimize, maximize and close buttons and the margins between them.
inline constexpr int kTitleBarDecorations = 128;

// The least width of a box whose caption is captionWidth pixels wide in the
// title bar's font, so that the window manager need not shorten it.
int BoxWidthForCaption(int captionWidth);

// The font a title bar is measured in: the application font, bold and a
// point larger, as window managers commonly draw their captions.
QFont TitleBarFont();

// The default error box for a message, not yet shown: caption the
// application title, stop icon, one OK button, at least as wide as its
// caption needs.
QMessageBox* MakeErrorBox(QWidget* owner, const QString& message);

// The window that owns every error box shown while no modal dialog is
// open (the main window); a box raised inside a modal dialog belongs to
// that dialog, itself owned by the main window. Owned boxes get no taskbar
// button of their own and stay above their owner. Cleared when the window
// goes.
void SetErrorBoxOwner(QWidget* window);
// The owner the next error box gets (nullptr when there is none).
QWidget* ErrorBoxOwner();

// Shows the critical box (caption: the application title, one OK button).
// Tests replace the box with a hook that records the text instead.
void ShowDefaultError(const QString& message);
using ErrorBoxHook = std::function<void(const QString& text)>;
void SetErrorBoxHookForTests(ErrorBoxHook hook);

// Runs one handler body; any std::exception (or other throw) is shown in the
// default error box and swallowed, so nothing crosses Qt's event loop.
// Returns false when the body threw.
bool RunGuarded(const std::function<void()>& body);

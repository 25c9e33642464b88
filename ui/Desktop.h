// What the program asks of the desktop it runs on: the folder picker, the
// shell's opening of a folder or an address, the executable's folder, and
// how a dialog window sits on the desktop (its title bar, its place, and
// what Escape does). The platform's part lives in Desktop_<platform>.cpp;
// the test hooks of all of it are here, in one place.
#pragma once

#include <filesystem>
#include <functional>
#include <QDialog>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <QUrl>
#include <QWidget>

// ---- The user-interface thread ---------------------------------------------

// Prepares the calling thread, the user-interface thread, for the shell's
// calls for as long as the object lives (Windows: COM in a single-threaded
// apartment; nothing elsewhere). Made before any window, in main.
class DesktopThread {
 public:
  DesktopThread();
  ~DesktopThread();
  DesktopThread(const DesktopThread&) = delete;
  DesktopThread& operator=(const DesktopThread&) = delete;

 private:
  bool initialised_;
};

// ---- Folder picker ---------------------------------------------------------

// Shows the system's folder browser, owned by `owner`, with `text` as the
// instruction line above its folder tree, rooted at the desktop when `root`
// names it ("桌面"). `folder` is read on entry (emptied unless it names an
// existing folder; a non-empty one is preselected) and receives the chosen
// folder: no final separator except for a root ("/", "E:\"). Only file-system
// folders can be confirmed. Returns true when the user confirmed one; on
// cancel `folder` keeps its value.
bool PickFolder(QWidget* owner, const QString& text, const QString& root, std::filesystem::path& folder);

// The dialogs' browse button: PickFolder rooted at the desktop with nothing
// preselected; a confirmed folder goes through the trailing-separator rule
// into `folder`. False, and `folder` unchanged, when the user cancelled.
bool PickOutputFolder(QWidget* owner, const QString& text, std::filesystem::path& folder);

// ---- Shell -----------------------------------------------------------------

// Asks the desktop to open a folder in its file manager (a file URL) or an
// address in the web browser; the result is not checked. (Windows: the
// shell's "OPEN" verb shown normally for a folder, "Open" hidden for an
// address.)
void ShellOpen(QWidget* owner, const QUrl& target);

// The file URL of a folder, its exact bytes kept (percent-encoded where
// they are not UTF-8). An empty folder gives an empty URL.
QUrl FolderUrl(const std::filesystem::path& folder);

// The folder of the running executable.
std::filesystem::path ExecutableFolder();

// The desktop's folder, the folder tree's root, without a final separator;
// empty when the system has no desktop folder.
std::filesystem::path DesktopFolder();

// ---- Dialog windows --------------------------------------------------------

// Title bar with a close box only (no minimize, maximize or help button).
inline constexpr Qt::WindowFlags kCloseBoxDialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowCloseButtonHint;
// Title bar without a system menu, hence without a close box.
inline constexpr Qt::WindowFlags kNoCloseBoxDialogFlags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;

// Where a window's client area goes so that its whole frame, the client
// area and the frame's margins (title bar, borders), is centred in the work
// area `available`; an odd pixel left over goes to the right and bottom.
QPoint CentredClientPosition(const QRect& available, QSize client, QMargins frame);

// Places the window's frame in the middle of its screen's work area.
void CentreOnDesktop(QWidget* window);
// Does so when the window is first shown, and again while its frame's
// margins are still arriving: an X11 window manager tells them only after
// it has framed the window, so at the first showing the frame is unknown.
void CentreOnDesktopWhenShown(QWidget* window);
// The same on the window's owner (its parent's window): the frame centred on
// the owner's frame, moved onto the work area where it would reach past it;
// on the desktop when there is no visible owner. For the folder picker and
// the error boxes.
void CentreOnOwner(QWidget* window);
void CentreOnOwnerWhenShown(QWidget* window);

// From now on Escape does nothing in the dialog: no button answers it and
// it does not close the dialog.
void IgnoreEscape(QDialog* dialog);

// ---- Test hooks ------------------------------------------------------------

// The picker's stand-in gets the instruction text and returns the chosen
// folder, or an empty path for "cancelled"; PickFolder then applies its
// entry and result rules as for the real browser.
using FolderPickerHook = std::function<std::filesystem::path(const QString& text)>;
void SetFolderPickerHookForTests(FolderPickerHook hook);
// Sees every ShellOpen request instead of the desktop.
using ShellOpenHook = std::function<void(const QUrl& target)>;
void SetShellOpenHookForTests(ShellOpenHook hook);
// Points ExecutableFolder at a folder; an empty path restores the real one.
void SetExecutableFolderForTests(const std::filesystem::path& folder);
// Points DesktopFolder at a folder; an empty path restores the real one.
void SetDesktopFolderForTests(const std::filesystem::path& folder);
// Removes every hook above but the desktop folder, which a test program
// sets once for all its cases.
void ClearDesktopHooksForTests();

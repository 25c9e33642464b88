#include "ui/Desktop.h"

#include <algorithm>
#include <optional>
#include <system_error>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include "fileio/PathText.h"
#include "ui/DesktopPlatform.h"

namespace fs = std::filesystem;

namespace {

// An empty function or optional means the real platform call is used.
struct Hooks {
  FolderPickerHook pickFolder;
  ShellOpenHook shellOpen;
  std::optional<fs::path> executableFolder;
  std::optional<fs::path> desktopFolder;
};

Hooks& TestHooks() {
  static Hooks hooks;
  return hooks;
}

bool IsFolder(const fs::path& path) {
  // The error code overload makes a missing or unreadable path answer false instead of throwing.
  std::error_code ec;
  return !path.empty() && fs::is_directory(path, ec);
}

// Eats Escape on its way to the dialog, after the focused control has
// passed it on, so QDialog never rejects on it.
class EscapeFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent() && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      // Accepted and filtered out, the key counts as handled and the dialog's own key handling
      // never sees it.
      event->accept();
      return true;
    }
    return QObject::eventFilter(watched, event);
  }
};

// The frame's margins as the window system knows them now (none before the
// window has a native window).
QMargins FrameMargins(QWidget* window) {
  QWindow* handle = window->windowHandle();
  return handle ? handle->frameMargins() : QMargins();
}

// Centres its window (by `centre`) when it is first shown, once more after
// the show has settled its size (a message box sizes itself while it is
// shown), and again whenever the frame's margins have changed since (a
// window manager framing the window late); a move by the user keeps the
// margins and stays where it was put.
class CentreFilter : public QObject {
 public:
  CentreFilter(QWidget* window, void (*centre)(QWidget*)) : QObject(window), centre_(centre) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parent()) {
      auto* window = static_cast<QWidget*>(watched);
      const QEvent::Type type = event->type();
      const bool first = type == QEvent::Show && !shown_;
      const bool later = shown_ && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::WindowActivate) &&
                         FrameMargins(window) != margins_;
      if (first || later) {
        shown_ = true;
        margins_ = FrameMargins(window);
        centre_(window);
      }
      if (first) {
        const QPointer<QWidget> alive = window;
        QMetaObject::invokeMethod(
            this, [this, alive] {
              if (alive && alive->isVisible() && FrameMargins(alive) == margins_) centre_(alive);
            },
            Qt::QueuedConnection);
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void (*centre_)(QWidget*);
  bool shown_ = false;
  QMargins margins_;
};

}  // namespace

DesktopThread::DesktopThread() : initialised_(desktop_platform::EnterThread()) {}

DesktopThread::~DesktopThread() {
  // Released only when the set-up succeeded, so the two calls stay paired.
  if (initialised_) desktop_platform::LeaveThread();
}

bool PickFolder(QWidget* owner, const QString& text, const QString& root, fs::path& folder) {
  // This happens before the picker runs, so an unusable entry value comes back empty even after a
  // cancel.
  if (!IsFolder(folder)) folder.clear();
  const fs::path chosen = TestHooks().pickFolder ? TestHooks().pickFolder(text)
                                                 : desktop_platform::BrowseForFolder(owner, text, root, folder);
  // Catches a cancel, which is an empty path, as well as a result that is not an existing folder.
  if (!IsFolder(chosen)) return false;
  folder = WithoutTrailingSeparator(chosen);
  return true;
}

bool PickOutputFolder(QWidget* owner, const QString& text, fs::path& folder) {
  // A separate variable starts the picker without a preselection and leaves `folder` untouched on
  // cancel.
  fs::path chosen;
  if (!PickFolder(owner, text, QStringLiteral("桌面"), chosen) || chosen.empty()) return false;
  folder = WithTrailingSeparator(chosen);
  return true;
}

void ShellOpen(QWidget* owner, const QUrl& target) {
  if (TestHooks().shellOpen) {
    TestHooks().shellOpen(target);
    return;
  }
  desktop_platform::ShellOpen(owner, target);
}

QUrl FolderUrl(const fs::path& folder) { return desktop_platform::FolderUrl(folder); }

fs::path ExecutableFolder() {
  if (TestHooks().executableFolder) return *TestHooks().executableFolder;
  return desktop_platform::ExecutableFolder();
}

fs::path DesktopFolder() {
  // The hook's folder is returned as given, without the check and clean-up below.
  if (TestHooks().desktopFolder) return *TestHooks().desktopFolder;
  const fs::path desktop = desktop_platform::DesktopFolder();
  if (!IsFolder(desktop)) return {};
  // Normalising keeps a final separator, so it is stripped afterwards.
  return WithoutTrailingSeparator(desktop.lexically_normal());
}

QPoint CentredClientPosition(const QRect& available, QSize client, QMargins frame) {
  const int frameWidth = client.width() + frame.left() + frame.right();
  const int frameHeight = client.height() + frame.top() + frame.bottom();
  // Example: a 473 wide client with side margins of 8 makes a 489 wide frame; in a 1024 wide area
  // (1024 - 489) / 2 gives 267, plus 8 puts the client at 275.
  return {available.x() + (available.width() - frameWidth) / 2 + frame.left(),
          available.y() + (available.height() - frameHeight) / 2 + frame.top()};
}

void CentreOnDesktop(QWidget* window) {
  if (QScreen* desktop = window->screen()) {
    const QPoint client = CentredClientPosition(desktop->availableGeometry(), window->size(), FrameMargins(window));
    // setGeometry places the client area, whereas move would place the frame and count the margins
    // twice.
    window->setGeometry(QRect(client, window->size()));
  }
}

void CentreOnDesktopWhenShown(QWidget* window) { window->installEventFilter(new CentreFilter(window, CentreOnDesktop)); }

void CentreOnOwner(QWidget* window) {
  QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : nullptr;
  QScreen* desktop = window->screen();
  if (!owner || !owner->isVisible() || !desktop) {
    CentreOnDesktop(window);
    return;
  }
  const QMargins frame = FrameMargins(window);
  QPoint client = CentredClientPosition(owner->frameGeometry(), window->size(), frame);
  // The whole frame stays on the owner's screen where it fits.
  const QRect area = desktop->availableGeometry();
  const QRect outer = QRect(client, window->size()).marginsAdded(frame);
  const int dx = std::max(area.left() - outer.left(), std::min(0, area.right() - outer.right()));
  const int dy = std::max(area.top() - outer.top(), std::min(0, area.bottom() - outer.bottom()));
  client += QPoint(dx, dy);
  window->setGeometry(QRect(client, window->size()));
}

void CentreOnOwnerWhenShown(QWidget* window) { window->installEventFilter(new CentreFilter(window, CentreOnOwner)); }

void IgnoreEscape(QDialog* dialog) { dialog->installEventFilter(new EscapeFilter(dialog)); }

void SetFolderPickerHookForTests(FolderPickerHook hook) { TestHooks().pickFolder = std::move(hook); }

void SetShellOpenHookForTests(ShellOpenHook hook) { TestHooks().shellOpen = std::move(hook); }

void SetExecutableFolderForTests(const fs::path& folder) {
  if (folder.empty())
    TestHooks().executableFolder.reset();
  else
    TestHooks().executableFolder = folder;
}

void SetDesktopFolderForTests(const fs::path& folder) {
  if (folder.empty())
    TestHooks().desktopFolder.reset();
  else
    TestHooks().desktopFolder = folder;
}

void ClearDesktopHooksForTests() {
  // Saved first, since the reset on the next line clears every hook.
  const std::optional<fs::path> desktop = TestHooks().desktopFolder;
  TestHooks() = Hooks();
  TestHooks().desktopFolder = desktop;
}

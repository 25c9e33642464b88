// Helpers for the tests that run the program's windows: the shared
// temporary folder with QString names, the settings file as the program
// leaves it, a private program folder with every test hook pointed at
// recorders, a private home, the frame and controls every dialog shares,
// a modal dialog driven from inside its own loop, and the contrast of what
// a widget drew.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include "TestSupport.h"
#include "settings/Config.h"
#include "ui/Contrast.h"
#include "ui/Desktop.h"
#include "ui/ErrorBox.h"
#include "ui/PathDisplay.h"
#include "ui/UiCommon.h"

namespace zur_test {

// A committed fixture as the Qt side names it.
inline QString DataFile(const char* name) { return DisplayText(Fixture(name)); }

// Whether object has a timer of interval milliseconds running on this
// thread, as an item view's delayed rename runs one of the double-click
// time. A test that no editor opens waits until none is left (QTRY_VERIFY)
// instead of sleeping the time out.
inline bool HasTimerOf(QObject* object, int interval) {
  const auto timers = QAbstractEventDispatcher::instance()->registeredTimers(object);
  return std::any_of(timers.begin(), timers.end(), [interval](const auto& t) { return t.interval == interval; });
}

// Delivers every event posted so far, and what they post in turn: queued
// calls, posted input and the repaints that widgets ask for are all posted
// events, so after this a check that nothing more happens needs no sleep.
inline void DeliverPostedEvents() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  QCoreApplication::sendPostedEvents();
}

// The shared temporary folder, with names given and paths shown as the Qt
// side has them. Names are relative to the folder and may hold "/".
struct QtTempFolder : TempFolder {
  fs::path File(const QString& name) const { return path() / PathFromDisplay(name); }
  QString text() const { return DisplayText(path()); }
  QString file(const QString& name) const { return DisplayText(File(name)); }

  void Write(const QString& name, const QByteArray& bytes = QByteArray("x")) const {
    WriteFileBytes(File(name), bytes.constData(), size_t(bytes.size()));
  }
  void Copy(const char* fixture, const QString& name) const {
    fs::copy_file(Fixture(fixture), File(name), fs::copy_options::overwrite_existing);
  }
  void Mkdir(const QString& name) const { fs::create_directories(File(name)); }
  // Empty when the file cannot be read.
  QByteArray Read(const QString& name) const {
    std::error_code ec;
    if (!fs::is_regular_file(File(name), ec)) return QByteArray();
    const std::string bytes = ReadFileString(File(name));
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
  }
};

// The settings file as the program leaves it with outPath stored, plus a
// section of someone else's that no access may touch.
inline std::string ConfigText(const std::string& outPath) {
  return "[ZurAvozodoz]\r\nOutPath=" + outPath + "\r\nCompressPre=75\r\nResizePre=100\r\n[Other]\r\nKeep=1\r\n";
}

// The executable's folder (with no Config.ini yet) inside a fresh temporary
// folder, and the user's folders the settings fall back to (the per-user
// copy's place, where nothing is yet, and a pictures folder). For as long
// as the object lives, every test hook of ui/ and settings/ is pointed at
// them: error boxes land in `errors`, requests to open a folder or a page in
// `opened`, and the folder picker records its instruction text in
// `pickerTexts` and answers `pickerAnswer` (empty: cancelled). Nothing
// reaches the real desktop or the user's own settings; the hooks are all
// cleared again afterwards.
struct ProgramFolder {
  QtTempFolder temp;
  fs::path exe = temp.Sub("exe");
  fs::path config = exe / "Config.ini";
  fs::path userSettings = temp.Sub("user-settings");
  fs::path pictures = temp.Sub("Pictures");
  fs::path perUser;  // the per-user copy of `config`
  QStringList errors;
  QList<QUrl> opened;
  QStringList pickerTexts;
  QString pickerAnswer;

  ProgramFolder() {
    SetExecutableFolderForTests(exe);
    SetUserFoldersForTests(userSettings, pictures);
    perUser = ConfigLocationFor(exe).perUser;
    SetErrorBoxHookForTests([this](const QString& text) { errors << text; });
    SetShellOpenHookForTests([this](const QUrl& url) { opened << url; });
    SetFolderPickerHookForTests([this](const QString& text) {
      pickerTexts << text;
      return PathFromDisplay(pickerAnswer);
    });
  }
  ~ProgramFolder() {
    SetErrorBoxHookForTests({});
    ClearDesktopHooksForTests();
    SetUserFoldersForTests({}, {});
  }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  // Points the program at a folder that cannot exist (its parent is a
  // file), and its per-user copy too, so no settings can be written. Returns
  // the file that the refusal names: the one beside the program, since a
  // missing folder is no want of access that would move the settings.
  fs::path MakeUnwritable() {
    WriteFileBytes(temp.path() / "file", "x");
    exe = temp.path() / "file" / "exe";
    config = exe / "Config.ini";
    SetExecutableFolderForTests(exe);
    MakePerUserUnwritable();
    return config;
  }

  // Points the per-user copy at a place that cannot exist; returns its path.
  fs::path MakePerUserUnwritable() {
    WriteFileBytes(temp.path() / "file", "x");
    SetUserFoldersForTests(temp.path() / "file" / "user-settings", pictures);
    perUser = ConfigLocationFor(exe).perUser;
    return perUser;
  }
};

// Points the home folder at `home` and gives it a Desktop folder, which
// becomes the folder tree's root instead of the user's. Windows names its
// desktop in the registry, not through the environment, so the desktop
// layer is pointed at it too. For initTestCase.
inline bool UsePrivateHome(const QtTempFolder& home) {
  qputenv("HOME", QFile::encodeName(home.text()));
  qputenv("USERPROFILE", QFile::encodeName(QDir::toNativeSeparators(home.text())));
  qunsetenv("XDG_CONFIG_HOME");
  std::error_code ec;
  fs::create_directories(home.path() / "Desktop", ec);
  if (ec) return false;
  SetDesktopFolderForTests(home.path() / "Desktop");
  return true;
}

// The frame every dialog of the program shares: its caption, a fixed size
// (with Windows' frame for it), modal, freed when closed, the 12-pixel font, and window flags with every
// one of `required` and none of `forbidden`. Stops the test at the first
// failed check; the caller returns when QTest::currentTestFailed().
inline void CheckDialogFrame(const QDialog* dialog, const QString& title, QSize size, Qt::WindowFlags required,
                             Qt::WindowFlags forbidden) {
  QCOMPARE(dialog->windowTitle(), title);
  QCOMPARE(dialog->size(), size);
  QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
  QVERIFY(dialog->isModal());
  QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
  const Qt::WindowFlags flags = dialog->windowFlags();
  QCOMPARE(flags & required, required);
  QCOMPARE(flags & forbidden, Qt::WindowFlags());
  // A fixed size asks Windows for a frame without sizing borders.
  QVERIFY(flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
  QCOMPARE(dialog->font().pixelSize(), 12);
}

// For a cleanup(): frees the dialog a test left open under the program's
// global pointer and checks that its destructor cleared that pointer.
template <class Dialog>
void FreeDialog(Dialog* const& global) {
  delete global;
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(global == nullptr);
}

// One control of a dialog as its layout places it. A label is at least the
// size given (its text decides the rest) and ends inside its parent; any
// other control has exactly that size. Labels, buttons and line edits show
// `text`.
struct DialogControl {
  QWidget* widget;
  QWidget* parent;
  QRect geometry;
  QString text;
};

// Checks each control's parent, visibility, position, size and text; stops
// the test at the first failed check.
inline void CheckControls(const std::vector<DialogControl>& controls) {
  for (const DialogControl& c : controls) {
    QCOMPARE(c.widget->parentWidget(), c.parent);
    QVERIFY(c.widget->isVisible());
    QCOMPARE(c.widget->pos(), c.geometry.topLeft());
    if (auto* label = qobject_cast<QLabel*>(c.widget)) {
      QCOMPARE(label->text(), c.text);
      QVERIFY(label->width() >= c.geometry.width() && label->height() >= c.geometry.height());
      QVERIFY(label->geometry().right() < c.parent->width());
    } else {
      QCOMPARE(c.widget->size(), c.geometry.size());
    }
    if (auto* button = qobject_cast<QPushButton*>(c.widget)) QCOMPARE(button->text(), c.text);
    if (auto* edit = qobject_cast<QLineEdit*>(c.widget)) QCOMPARE(edit->text(), c.text);
  }
}

// Runs trigger, which blocks in the exec() of a modal dialog, and runs
// script on that dialog from inside its modal loop once it is up. A dialog
// the script leaves open is closed afterwards, so a failed check cannot
// hang the test. True when the dialog showed and no check failed.
template <class Dialog>
bool RunModal(const std::function<void()>& trigger, const std::function<void(Dialog*)>& script) {
  bool ran = false;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (!dialog || ran) return;
    ran = true;
    poll.stop();
    QPointer<QDialog> alive = dialog;
    script(dialog);
    if (alive && alive->isVisible()) alive->done(QDialog::Rejected);
  });
  poll.start();
  trigger();
  poll.stop();
  if (!ran) qWarning("no %s was shown", Dialog::staticMetaObject.className());
  return ran && !QTest::currentTestFailed();
}

// ---- Contrast of drawn pixels (WCAG 2 ratios, ui/Contrast) ---------------

// Of two pictures of one widget, drawn with and without a text: the largest
// contrast between a pixel with the text and the same pixel without it; 1
// when the text changed no pixel (it cannot be seen).
inline double LargestChange(const QImage& with, const QImage& without) {
  double largest = 1;
  if (with.size() != without.size()) return largest;
  for (int y = 0; y < with.height(); ++y)
    for (int x = 0; x < with.width(); ++x)
      if (with.pixel(x, y) != without.pixel(x, y))
        largest = std::max(largest, ContrastRatio(with.pixelColor(x, y), without.pixelColor(x, y)));
  return largest;
}

// The largest contrast of any pixel of `image` against `background`.
inline double LargestContrast(const QImage& image, const QColor& background) {
  double largest = 1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      largest = std::max(largest, ContrastRatio(image.pixelColor(x, y), background));
  return largest;
}

// A region holding text over a plain background: the most frequent colour
// is the background, and the text's contrast the largest against it.
inline double TextOnBackground(const QImage& image) {
  std::map<QRgb, int> counts;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y)];
  if (counts.empty()) return 1;
  const auto most = std::max_element(counts.begin(), counts.end(),
                                     [](const auto& a, const auto& b) { return a.second < b.second; });
  return LargestContrast(image, QColor::fromRgb(most->first));
}

}  // namespace zur_test

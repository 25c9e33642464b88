// Helpers for the tests that run the program's windows: the settings file
// as the program leaves it, a private program folder with the error box
// recorded instead of shown, a private home, and a modal dialog driven from
// inside its own loop.
#pragma once

#include <functional>
#include <string>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "TestSupport.h"
#include "ui/Desktop.h"
#include "ui/ErrorBox.h"
#include "ui/PathDisplay.h"
#include "ui/UiCommon.h"

namespace zur_test {

// The settings file as the program leaves it with outPath stored, plus a
// section of someone else's that no access may touch.
inline std::string ConfigText(const std::string& outPath) {
  return "[ZurAvozodoz]\r\nOutPath=" + outPath + "\r\nCompressPre=75\r\nResizePre=100\r\n[Other]\r\nKeep=1\r\n";
}

// The executable's folder (with no Config.ini yet) inside a fresh temporary
// folder; error boxes land in `errors` for as long as the object lives.
struct ProgramFolder {
  TempFolder temp;
  fs::path exe = temp.Sub("exe");
  fs::path config = exe / "Config.ini";
  QStringList errors;

  ProgramFolder() {
    SetExecutableFolderForTests(exe);
    SetErrorBoxHookForTests([this](const QString& text) { errors << text; });
  }
  ~ProgramFolder() {
    SetErrorBoxHookForTests({});
    ClearDesktopHooksForTests();
  }
  ProgramFolder(const ProgramFolder&) = delete;
  ProgramFolder& operator=(const ProgramFolder&) = delete;

  // Points the program at a folder that cannot exist: its parent is a file.
  fs::path MakeUnwritable() {
    WriteFileBytes(temp.path() / "file", "x");
    exe = temp.path() / "file" / "exe";
    config = exe / "Config.ini";
    SetExecutableFolderForTests(exe);
    return config;
  }
};

// Points HOME at `home` and gives it a Desktop folder, so the folder tree's
// root lists that Desktop and not the user's. For initTestCase.
inline bool UsePrivateHome(const QTemporaryDir& home) {
  if (!home.isValid()) return false;
  qputenv("HOME", QFile::encodeName(home.path()));
  qunsetenv("XDG_CONFIG_HOME");
  return QDir(home.path()).mkpath("Desktop");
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

}  // namespace zur_test

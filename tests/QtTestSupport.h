// Helpers for the tests that run the program's windows: the settings file
// as the program leaves it, and a private program folder with the error box
// recorded instead of shown.
#pragma once

#include <string>

#include <QString>
#include <QStringList>

#include "TestSupport.h"
#include "ui/ErrorBox.h"
#include "ui/Desktop.h"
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
  ~ProgramFolder() { SetErrorBoxHookForTests({}); }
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

}  // namespace zur_test

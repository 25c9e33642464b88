// A private program folder per test, with the settings file and the hooks
// of the error box pointed at it.
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

#include "ui/ErrorBox.h"
#include "ui/UiCommon.h"

namespace dialogs_test {

namespace fs = std::filesystem;

// Owns a fresh folder; removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() : dir_(QDir::tempPath() + QStringLiteral("/zur-dialogs-XXXXXX")) {
    if (!dir_.isValid()) throw std::runtime_error("cannot create a temporary folder");
    path_ = fs::path(dir_.path().toStdString());
  }
  const fs::path& path() const { return path_; }
  fs::path Sub(const std::string& name) const {
    fs::create_directories(path_ / name);
    return path_ / name;
  }

 private:
  QTemporaryDir dir_;
  fs::path path_;
};

// nullopt when no regular file is there.
inline std::optional<std::string> ReadFile(const fs::path& path) {
  if (!fs::is_regular_file(path)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The settings file as the program leaves it, plus a section of someone
// else's that no access may touch.
inline std::string ConfigText(const std::string& outPath) {
  return "[ZurAvozodoz]\r\nOutPath=" + outPath + "\r\nCompressPre=75\r\nResizePre=100\r\n[Other]\r\nKeep=1\r\n";
}

// The executable's folder and its Config.ini, with error boxes recorded.
struct ProgramFolder {
  TempDir temp;
  fs::path exe = temp.Sub("exe");
  fs::path config = exe / "Config.ini";
  QStringList errors;

  ProgramFolder() {
    SetExecutableFolderForTests(exe);
    SetErrorBoxHookForTests([this](const QString& text) { errors << text; });
  }
  ~ProgramFolder() { SetErrorBoxHookForTests({}); }
  // Points the program at a folder that cannot exist: its parent is a file.
  fs::path MakeUnwritable() {
    WriteFile(temp.path() / "file", "x");
    exe = temp.path() / "file" / "exe";
    config = exe / "Config.ini";
    SetExecutableFolderForTests(exe);
    return config;
  }
};

}  // namespace dialogs_test

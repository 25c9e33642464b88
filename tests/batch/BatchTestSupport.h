// Files for the batch tests: a private temporary folder per test, photo
// folders made from the committed fixtures, and a settings file to check.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>
#include <QTemporaryDir>

#include "imaging/Imaging.h"

namespace batch_test {

namespace fs = std::filesystem;

// Owns a fresh folder; removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir() : dir_(QDir::tempPath() + QStringLiteral("/zur-batch-XXXXXX")) {
    if (!dir_.isValid()) throw std::runtime_error("cannot create a temporary folder");
    path_ = fs::path(dir_.path().toStdString());
  }
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }
  fs::path Sub(const std::string& name) const {
    fs::create_directories(path_ / name);
    return path_ / name;
  }

 private:
  QTemporaryDir dir_;
  fs::path path_;
};

inline fs::path Fixture(const std::string& name) { return fs::path(ZUR_TEST_DATA) / name; }

inline std::vector<uint8_t> ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteText(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// IMG_01.JPG ... IMG_<count>.JPG in folder, copies of the small photo
// fixture; the names listed in broken get a file that is no JPEG instead.
inline std::vector<fs::path> MakePhotos(const fs::path& folder, int count, const std::vector<int>& broken = {}) {
  std::vector<fs::path> photos;
  for (int i = 1; i <= count; ++i) {
    const std::string name = std::string("IMG_") + (i < 10 ? "0" : "") + std::to_string(i) + ".JPG";
    bool bad = false;
    for (int b : broken) bad = bad || b == i;
    fs::copy_file(Fixture(bad ? "notjpeg.jpg" : (i % 2 ? "photo_160x120.jpg" : "progressive_320x240.jpg")),
                  folder / name, fs::copy_options::overwrite_existing);
    photos.push_back(folder / name);
  }
  return photos;
}

// The settings file as the main window leaves it, plus a key of another
// section that no access may touch.
inline std::string ConfigText(const std::string& outPath) {
  return "[ZurAvozodoz]\r\nOutPath=" + outPath + "\r\nCompressPre=75\r\nResizePre=100\r\n[Other]\r\nKeep=1\r\n";
}

// What CompressFile writes for source, made in refFolder.
inline std::vector<uint8_t> ReferenceOutput(const fs::path& source, const fs::path& refFolder, int ratio, int resize) {
  const fs::path destination = refFolder / source.filename();
  CompressFile(source, destination, ratio, resize);
  return ReadBytes(destination);
}

// The message CompressFile fails with for source.
inline std::string CompressFailure(const fs::path& source, const fs::path& scratch) {
  try {
    CompressFile(source, scratch / source.filename(), 0, 100);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

}  // namespace batch_test

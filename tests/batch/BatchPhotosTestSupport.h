// Photo folders for the batch tests, made from the committed fixtures; no Qt,
// so the tests of batch/core use them too.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace batch_test {

namespace fs = std::filesystem;

// IMG_01.JPG ... IMG_<count>.JPG in folder, copies of the small photo
// fixture; the names listed in broken get a file that is no JPEG instead.
inline std::vector<fs::path> MakePhotos(const fs::path& folder, int count, const std::vector<int>& broken = {}) {
  std::vector<fs::path> photos;
  for (int i = 1; i <= count; ++i) {
    const std::string name = std::string("IMG_") + (i < 10 ? "0" : "") + std::to_string(i) + ".JPG";
    bool bad = false;
    for (int b : broken) bad = bad || b == i;
    fs::copy_file(zur_test::Fixture(bad ? "notjpeg.jpg" : (i % 2 ? "photo_160x120.jpg" : "progressive_320x240.jpg")),
                  folder / name, fs::copy_options::overwrite_existing);
    photos.push_back(folder / name);
  }
  return photos;
}

}  // namespace batch_test

// Files for the batch tests beside the shared ones: photo folders made from
// the committed fixtures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "ImagingTestSupport.h"
#include "QtTestSupport.h"

namespace batch_test {

namespace fs = std::filesystem;

using zur_test::CheckDialogFrame;
using zur_test::CompressFailure;
using zur_test::CompressFailureDetail;
using zur_test::ConfigText;
using zur_test::Fixture;
using zur_test::FreeDialog;
using zur_test::ProgramFolder;
using zur_test::ReadFileBytes;
using zur_test::ReferenceOutput;
using zur_test::TempFolder;
using zur_test::WriteFileBytes;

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

}  // namespace batch_test

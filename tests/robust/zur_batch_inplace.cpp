// zur_batch_inplace FOLDER [--thread]: recompresses every photo of FOLDER
// in place (ratio 50, no scaling), the way a batch whose output folder is
// the photos' own folder does. Photos are what the photo list shows: regular
// files named *.jpg or *.jpeg in any case, in name order. With --thread the
// batch worker's body (RunBatch) runs it on a thread of its own, as
// TCompressThread does, writing FOLDER/Config.ini at the end; otherwise
// CompressFile is called photo by photo.
//
// Prints each photo's name before it starts on it, then "done"; exits 0
// when every photo was recompressed (and, with --thread, the worker
// completed), 1 otherwise, 64 on bad usage.
#include <atomic>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "batch/core/BatchRun.h"
#include "fileio/PathText.h"
#include "imaging/Imaging.h"
#include "DriverTestSupport.h"
#include "RobustTestSupport.h"

namespace {

constexpr int kRatio = 50;
constexpr int kResize = 100;

std::vector<robust::fs::path> Photos(const robust::fs::path& folder) {
  std::vector<robust::fs::path> photos;
  for (const robust::fs::path& file : robust::FilesIn(folder))
    if (IsPhotoName(file)) photos.push_back(file);
  return photos;
}

int RunCompressFile(const std::vector<robust::fs::path>& photos) {
  for (const robust::fs::path& photo : photos) {
    robust::Say(1, photo.filename().string() + "\n");
    try {
      CompressFile(photo, photo, kRatio, kResize);
    } catch (const std::exception& e) {
      robust::Say(1, std::string("error: ") + e.what() + "\n");
      return 1;
    }
  }
  robust::Say(1, "done\n");
  return 0;
}

int RunThread(const robust::fs::path& folder, const std::vector<robust::fs::path>& photos) {
  for (const robust::fs::path& photo : photos) robust::Say(1, photo.filename().string() + "\n");
  BatchInputs inputs;
  inputs.photos = photos;
  inputs.outputFolder = folder.string() + "/";
  inputs.ratio = kRatio;
  inputs.resize = kResize;
  inputs.config = ConfigLocation{folder, {}};
  const std::atomic<bool> stop{false};
  BatchOutcome outcome;
  std::thread worker([&] { outcome = RunBatch(inputs, stop, nullptr); });
  worker.join();
  if (outcome.kind == BatchOutcome::Completed) {
    robust::Say(1, "done\n");
    return 0;
  }
  robust::Say(1, "error: " + (outcome.message.empty() ? std::string("the batch did not complete") : outcome.message) + "\n");
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool thread = argc == 3 && std::string(argv[2]) == "--thread";
  if (argc != 2 && !thread) {
    robust::Say(2, "usage: zur_batch_inplace FOLDER [--thread]\n");
    return 64;
  }
  const robust::fs::path folder = robust::fs::absolute(argv[1]);
  const std::vector<robust::fs::path> photos = Photos(folder);
  return thread ? RunThread(folder, photos) : RunCompressFile(photos);
}

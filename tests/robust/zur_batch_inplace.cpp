// zur_batch_inplace FOLDER [--thread]: recompresses every photo of FOLDER
// in place (ratio 50, no scaling), the way a batch whose output folder is
// the photos' own folder does. Photos are what the photo list shows: regular
// files named *.jpg or *.jpeg in any case, in name order. With --thread the
// batch worker TCompressThread runs it, writing FOLDER/Config.ini at the
// end; otherwise CompressFile is called photo by photo.
//
// Prints each photo's name before it starts on it, then "done"; exits 0
// when every photo was recompressed (and, with --thread, the worker
// completed), 1 otherwise, 64 on bad usage.
#include <exception>
#include <string>
#include <vector>

#include "fileio/PathText.h"
#include "imaging/Imaging.h"
#include "DriverTestSupport.h"
#include "RobustTestSupport.h"

#ifdef ZUR_WITH_BATCH
#include <QCoreApplication>

#include <atomic>

#include "batch/TCompressThread.h"
#include "settings/IniFile.h"
#endif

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

#ifdef ZUR_WITH_BATCH
int RunThread(int argc, char** argv, const robust::fs::path& folder, const std::vector<robust::fs::path>& photos) {
  QCoreApplication app(argc, argv);
  for (const robust::fs::path& photo : photos) robust::Say(1, photo.filename().string() + "\n");
  BatchInputs inputs;
  inputs.photos = photos;
  inputs.outputFolder = folder.string() + "/";
  inputs.ratio = kRatio;
  inputs.resize = kResize;
  inputs.config = ConfigLocation{folder, {}};
  std::atomic<bool> completed{false};
  TCompressThread worker(inputs);
  QObject::connect(&worker, &TCompressThread::Completed, [&] { completed = true; });
  if (!worker.isRunning() && !worker.isFinished()) worker.start();
  worker.wait();
  // A worker that starts itself may complete before the connection exists;
  // the ratio it stores at the end tells the same.
  const bool stored = TIniFile(inputs.config.Beside()).ReadString("ZurAvozodoz", "CompressPre", "") ==
                      std::to_string(kRatio);
  const bool ok = completed || stored;
  robust::Say(1, ok ? "done\n" : "error: the worker did not complete\n");
  return ok ? 0 : 1;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  const bool thread = argc == 3 && std::string(argv[2]) == "--thread";
  if (argc != 2 && !thread) {
    robust::Say(2, "usage: zur_batch_inplace FOLDER [--thread]\n");
    return 64;
  }
  const robust::fs::path folder = robust::fs::absolute(argv[1]);
  const std::vector<robust::fs::path> photos = Photos(folder);
  if (!thread) return RunCompressFile(photos);
#ifdef ZUR_WITH_BATCH
  return RunThread(argc, argv, folder, photos);
#else
  robust::Say(2, "built without the batch worker\n");
  return 64;
#endif
}

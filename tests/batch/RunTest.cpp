// The batch run without Qt, on a thread of its own as the worker runs it:
// how it ends, what it writes, and a stop set by another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "BatchPhotosTestSupport.h"
#include "ImagingTestSupport.h"
#include "batch/core/BatchRun.h"
#include "settings/IniFile.h"

namespace {

using namespace batch_test;
using zur_test::ReadFileBytes;
using zur_test::ReferenceOutput;
using zur_test::TempFolder;

const char* kConfig = "[ZurAvozodoz]\r\nOutPath=/nowhere/\r\nCompressPre=75\r\nResizePre=100\r\n";

struct Finished {
  BatchOutcome outcome;
  std::vector<int> progress;
};

// RunBatch on its own thread; onProgress runs there after each photo.
Finished RunOnThread(const BatchInputs& inputs, const std::atomic<bool>& stop,
                const std::function<void(int)>& onProgress = nullptr) {
  Finished run;
  std::thread worker([&] {
    run.outcome = RunBatch(inputs, stop, [&](int percent) {
      run.progress.push_back(percent);
      if (onProgress) onProgress(percent);
    });
  });
  worker.join();
  return run;
}

std::string Setting(const fs::path& config, const char* key) {
  return TIniFile(config).ReadString("ZurAvozodoz", key, "<missing>");
}

TEST(RunBatch, EndsAsItsPhotosAndTheSettingsWriteDecide) {
  struct Case {
    const char* name;
    int count;
    std::vector<int> broken;
    BatchOutcome::Kind kind;
    int written;  // photos written, in list order
    std::vector<int> progress;
  };
  const Case cases[] = {
      {"complete", 3, {}, BatchOutcome::Completed, 3, {33, 67, 100}},
      {"second photo broken", 3, {2}, BatchOutcome::Failed, 1, {33}},
      {"no photos", 0, {}, BatchOutcome::Completed, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const auto photos = MakePhotos(temp.Sub("src"), c.count, c.broken);
    const fs::path out = temp.Sub("out");
    zur_test::WriteFileBytes(temp / "Config.ini", std::vector<uint8_t>(kConfig, kConfig + std::strlen(kConfig)));
    const std::atomic<bool> stop{false};
    const Finished run = RunOnThread({photos, out / "", 40, 50, ConfigLocation{temp.path(), {}}}, stop);

    EXPECT_EQ(run.outcome.kind, c.kind);
    EXPECT_EQ(run.progress, c.progress);
    for (int i = 0; i < c.count; ++i) {
      const fs::path written = out / photos[size_t(i)].filename();
      if (i < c.written) EXPECT_EQ(ReadFileBytes(written), ReferenceOutput(photos[size_t(i)], 40, 50)) << written;
      else EXPECT_FALSE(fs::exists(written)) << written;
    }
    const bool completed = c.kind == BatchOutcome::Completed;
    EXPECT_EQ(Setting(temp / "Config.ini", "CompressPre"), completed ? "40" : "75");
    EXPECT_EQ(Setting(temp / "Config.ini", "ResizePre"), completed ? "50" : "100");
    if (c.kind == BatchOutcome::Failed) {
      EXPECT_EQ(run.outcome.photo, photos[size_t(c.written)]);
      EXPECT_FALSE(run.outcome.message.empty());
    }
  }
}

// No output folder (a first start that could name none): nothing is
// written, not even into the current folder, and the message asks for one.
TEST(RunBatch, WithoutAnOutputFolderTouchesNoPhoto) {
  TempFolder temp;
  const auto photos = MakePhotos(temp.Sub("src"), 2);
  zur_test::WriteFileBytes(temp / "Config.ini", std::vector<uint8_t>(kConfig, kConfig + std::strlen(kConfig)));
  const fs::path previous = fs::current_path();
  fs::current_path(temp.path());
  const std::atomic<bool> stop{false};
  const Finished run = RunOnThread({photos, fs::path(), 40, 50, ConfigLocation{temp.path(), {}}}, stop);
  fs::current_path(previous);

  EXPECT_EQ(run.outcome.kind, BatchOutcome::Failed);
  EXPECT_EQ(run.outcome.message, kNoOutputFolderMessage);
  EXPECT_TRUE(run.outcome.photo.empty());
  EXPECT_TRUE(run.progress.empty());
  for (const auto& photo : photos) EXPECT_FALSE(fs::exists(temp.path() / photo.filename())) << photo;
  EXPECT_EQ(Setting(temp / "Config.ini", "CompressPre"), "75");
}

// The stop flag is set by another thread while the worker waits after the
// second photo: the third is never begun and the settings stay as they were.
TEST(RunBatch, StopSetByAnotherThreadEndsTheBatchBeforeTheNextPhoto) {
  TempFolder temp;
  const auto photos = MakePhotos(temp.Sub("src"), 4);
  const fs::path out = temp.Sub("out");
  zur_test::WriteFileBytes(temp / "Config.ini", std::vector<uint8_t>(kConfig, kConfig + std::strlen(kConfig)));
  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::condition_variable changed;
  bool secondDone = false;

  Finished run;
  std::thread worker([&] {
    run = RunOnThread({photos, out / "", 30, 100, ConfigLocation{temp.path(), {}}}, stop, [&](int percent) {
      if (percent != 50) return;
      std::unique_lock<std::mutex> lock(mutex);
      secondDone = true;
      changed.notify_all();
      changed.wait(lock, [&] { return stop.load(); });
    });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return secondDone; });
    stop.store(true);
  }
  changed.notify_all();
  worker.join();

  EXPECT_EQ(run.outcome.kind, BatchOutcome::Stopped);
  EXPECT_EQ(run.progress, (std::vector<int>{25, 50}));
  EXPECT_TRUE(fs::exists(out / photos[1].filename()));
  EXPECT_FALSE(fs::exists(out / photos[2].filename()));
  EXPECT_EQ(Setting(temp / "Config.ini", "CompressPre"), "75");
}

}  // namespace

// The batch run without Qt, on a thread of its own as the worker runs it:
// how it ends, what it writes, and a stop set by another thread; and the
// progress rounding.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <cmath>
#include <cstdint>
#include <functional>
#include <iostream>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "BatchPhotosTestSupport.h"
#include "ImagingTestSupport.h"
#include "batch/core/BatchRun.h"
#include "PlatformTestSupport.h"
#include "imaging/Imaging.h"
#include "settings/IniFile.h"

namespace {

using namespace batch_test;
using zur_test::ReadFileBytes;
using zur_test::ReferenceOutput;
using zur_test::TempFolder;

// No batch below runs with a CompressPre of 75, so reading 75 back shows that the settings were
// not rewritten.
const char* kConfig = "[ZurAvozodoz]\r\nOutPath=/nowhere/\r\nCompressPre=75\r\nResizePre=100\r\n";

// The worker thread fills both fields. They may be read only once that thread has been joined.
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
  // The lambda holds references to run, inputs and stop, so the thread must end before this frame
  // does. The join also makes its writes visible to the caller.
  worker.join();
  return run;
}

struct ProgressCase {
  int total;
  std::vector<std::pair<int, int>> steps;  // n, percentage
};

TEST(ProgressPercent, RoundsHalfHundredthsAsTheExtendedPrecisionStepsDo) {
  const std::vector<ProgressCase> cases = {
      {1, {{1, 100}}},
      // 3/8 and 5/8 are exact halves and go down; 1/8 and 7/8 too.
      {8, {{1, 12}, {2, 25}, {3, 37}, {4, 50}, {5, 62}, {6, 75}, {7, 87}, {8, 100}}},
      // 1/40 = 0.025 is stored above the half and goes up.
      {40, {{1, 3}, {2, 5}, {3, 7}, {9, 23}, {40, 100}}},
      {200, {{1, 0}, {2, 1}, {3, 1}, {5, 3}, {200, 100}}},
      {3, {{1, 33}, {2, 67}, {3, 100}}},
      {6, {{1, 17}, {2, 33}, {3, 50}, {4, 67}, {5, 83}, {6, 100}}},
      {2, {{1, 50}, {2, 100}}},
      {7, {{1, 14}, {2, 29}, {3, 43}, {4, 57}, {5, 71}, {6, 86}, {7, 100}}},
  };
  for (const auto& c : cases)
    for (const auto& [n, expected] : c.steps)
      EXPECT_EQ(ProgressPercent(n, c.total), expected) << n << " of " << c.total;
}

// The integer steps against the extended-precision steps themselves, where
// long double is the x87 format: every count of every batch up to 1,000
// photos and of one of 1,000,000, and every count that lies exactly on a
// half hundredth (the only places where the precisions decide) of every
// batch up to 1,000,000.
TEST(ProgressPercent, EqualsTheExtendedPrecisionSteps) {
  if constexpr (std::numeric_limits<long double>::digits != 64) {
    GTEST_SKIP() << "long double has " << std::numeric_limits<long double>::digits << " digits here";
  } else {
    const auto extended = [](int n, int total) {
      const double q = double(static_cast<long double>(n) / total);
      const double f = double(1.0L / 100.0L);
      const long double k = std::nearbyint(static_cast<long double>(q) / f);
      const double r = double(k * f);
      return int(std::nearbyint(static_cast<long double>(r) * 100.0L));
    };
    int mismatches = 0, halves = 0;
    const auto check = [&](int n, int total) {
      if (ProgressPercent(n, total) != extended(n, total) && ++mismatches <= 10)
        ADD_FAILURE() << n << " of " << total << ": " << ProgressPercent(n, total) << " vs " << extended(n, total);
    };
    for (int total = 1; total <= 1000; ++total)
      for (int n = 0; n <= total; ++n) check(n, total);
    for (int n = 0; n <= 1000000; ++n) check(n, 1000000);
    for (int total = 1; total <= 1000000; ++total)
      for (int64_t odd = 1; odd < 200; odd += 2)
        if (odd * total % 200 == 0) {
          check(int(odd * total / 200), total);
          ++halves;
        }
    EXPECT_EQ(mismatches, 0);
    EXPECT_GT(halves, 100000);
  }
}

namespace {
// The x87's precision control on the calling thread, in significand bits;
// 0 where there is no x87.
int X87PrecisionBits() {
#if defined(__i386__) || defined(__x86_64__)
  uint16_t control = 0;
  __asm__ volatile("fnstcw %0" : "=m"(control));
  switch ((control >> 8) & 3) {
    case 0: return 24;
    case 2: return 53;
    case 3: return 64;
    default: return 0;
  }
#else
  return 0;
#endif
}
}  // namespace

// The worker's arithmetic on a thread the system starts itself, which on
// Windows runs the x87 at 53 bits: the progress tables and a scaling tie
// (45 at 70 % is 31.5 exactly, 32 as the extended format rounds it) come out
// as on any other thread, also on one processor, where the pipeline's
// stretch runs on the worker itself.
TEST(WorkerArithmetic, HoldsOnASystemStartedThread) {
  TempFolder temp;
  const fs::path photo = temp / "IMG_45x30.JPG";
  zur_test::WriteFileBytes(photo, EncodeJpeg(Bitmap(45, 30), 90, false));
  for (const bool oneCore : {false, true}) {
    SCOPED_TRACE(oneCore ? "one processor" : "every processor");
    std::vector<int> eight, forty;
    int32_t tie = 0, written = 0;
    int precision = 0;
    std::string error;
    const fs::path out = temp / (oneCore ? "one.jpg" : "all.jpg");
    zur_test::RunOnSystemThread(
        [&] {
          precision = X87PrecisionBits();
          for (int n = 1; n <= 8; ++n) eight.push_back(ProgressPercent(n, 8));
          for (int n : {1, 3, 9}) forty.push_back(ProgressPercent(n, 40));
          tie = ScaledLength(45, 70);
          try {
            CompressFile(photo, out, 0, 70);
            written = DecodeJpegFile(out).width;
          } catch (const std::exception& e) {
            error = e.what();
          }
        },
        oneCore);
    std::cout << "x87 precision on the system-started thread: " << precision << " bits\n";
    EXPECT_EQ(eight, (std::vector<int>{12, 25, 37, 50, 62, 75, 87, 100}));
    EXPECT_EQ(forty, (std::vector<int>{3, 7, 23}));
    EXPECT_EQ(tie, 32);
    EXPECT_EQ(error, "");
    EXPECT_EQ(written, 32);
  }
}

TEST(ProgressPercent, NeverLeavesZeroToHundredForLongBatches) {
  for (int total : {199, 200, 333, 1000, 40000}) {
    int previous = 0;
    for (int n = 1; n <= total; ++n) {
      const int p = ProgressPercent(n, total);
      ASSERT_GE(p, previous) << n << " of " << total;
      ASSERT_LE(p, 100);
      previous = p;
    }
    EXPECT_EQ(previous, 100);
  }
}

std::string Setting(const fs::path& config, const char* key) {
  // An absent key comes back as a text that equals no expected value, so it fails the comparison.
  return TIniFile(config).ReadString("ZurAvozodoz", key, "<missing>");
}

TEST(RunBatch, EndsAsItsPhotosAndTheSettingsWriteDecide) {
  struct Case {
    const char* name;
    int count;
    // Counted from one: {2} breaks photos[1], which is why that case expects one written photo.
    std::vector<int> broken;
    BatchOutcome::Kind kind;
    int written;  // photos written, in list order
    std::vector<int> progress;
  };
  // Percentages are rounded to nearest: two of three photos give 66.7 and so 67. An empty list
  // completes without progress and still writes the settings.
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
      // The first photo not written is the broken one: with written = 1 that is photos[1].
      EXPECT_EQ(run.outcome.photo, photos[size_t(c.written)]);
      EXPECT_FALSE(run.outcome.message.empty());
    }
  }
}

// Photos recompressed in place that CompressFile keeps as they are (damaged
// data, no pixels at the target size, a recompression that could not be
// opened again) count as processed and the batch goes on; any other failure
// still ends it.
TEST(RunBatch, KeptPhotosAreCountedAndTheBatchGoesOn) {
  // Made here, not stored: a 48 MP flat page that CompressFile keeps.
  static const char* const kFlatPage = "flat page";
  struct Case {
    const char* name;
    std::vector<const char*> fixtures;  // the photos, in list order
    int resize;
    BatchOutcome::Kind kind;
    std::vector<int> progress;
    std::vector<int> kept;  // indexes of the photos kept as they were
  };
  const Case cases[] = {
      {"a damaged photo", {"photo_160x120.jpg", "truncated.jpg", "progressive_320x240.jpg"}, 50,
       BatchOutcome::Completed, {33, 67, 100}, {1}},
      {"no pixels at 0 %", {"photo_160x120.jpg", "truncated.jpg"}, 0, BatchOutcome::Completed, {50, 100}, {0, 1}},
      {"then one that is no JPEG", {"truncated.jpg", "photo_160x120.jpg", "notjpeg.jpg", "photo_160x120.jpg"}, 50,
       BatchOutcome::Failed, {25, 50}, {0}},
      {"a flat page too large to open once recompressed", {"photo_160x120.jpg", kFlatPage, "progressive_320x240.jpg"},
       100, BatchOutcome::Completed, {33, 67, 100}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const fs::path src = temp.Sub("src");
    std::vector<fs::path> photos;
    std::vector<std::vector<uint8_t>> before;
    for (size_t i = 0; i < c.fixtures.size(); ++i) {
      photos.push_back(src / ("IMG_0" + std::to_string(i + 1) + ".JPG"));
      if (c.fixtures[i] == kFlatPage)
        zur_test::WriteFileBytes(photos.back(), zur_test::FlatProgressiveJpeg(zur_test::kFlatPageSide));
      else
        fs::copy_file(zur_test::Fixture(c.fixtures[i]), photos.back());
      before.push_back(ReadFileBytes(photos.back()));
    }
    zur_test::WriteFileBytes(temp / "Config.ini", std::vector<uint8_t>(kConfig, kConfig + std::strlen(kConfig)));
    const std::atomic<bool> stop{false};
    const Finished run = RunOnThread({photos, src / "", 40, c.resize, ConfigLocation{temp.path(), {}}}, stop);

    EXPECT_EQ(run.outcome.kind, c.kind);
    EXPECT_EQ(run.progress, c.progress);
    ASSERT_EQ(run.outcome.kept.size(), c.kept.size());
    for (size_t k = 0; k < c.kept.size(); ++k) {
      const KeptPhoto& kept = run.outcome.kept[k];
      EXPECT_EQ(kept.photo, photos[size_t(c.kept[k])]);
      EXPECT_TRUE(kept.detail.kept);
      EXPECT_EQ(kept.message, kept.detail.Message());
      EXPECT_EQ(ReadFileBytes(kept.photo), before[size_t(c.kept[k])]) << kept.photo;
    }
    if (c.kind == BatchOutcome::Completed) {
      for (size_t i = 0; i < photos.size(); ++i) {
        const bool kept = std::find(c.kept.begin(), c.kept.end(), int(i)) != c.kept.end();
        EXPECT_EQ(ReadFileBytes(photos[i]) == before[i], kept) << photos[i];
      }
    } else {
      EXPECT_EQ(run.outcome.photo, photos[2]);
      EXPECT_FALSE(run.outcome.detail.kept);
      EXPECT_EQ(ReadFileBytes(photos[3]), before[3]);
    }
    const bool completed = c.kind == BatchOutcome::Completed;
    EXPECT_EQ(Setting(temp / "Config.ini", "CompressPre"), completed ? "40" : "75");
    EXPECT_EQ(Setting(temp / "Config.ini", "ResizePre"), completed ? std::to_string(c.resize) : "100");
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
  // Guarded by mutex. As a wait predicate it covers a notification sent before the test thread
  // waits, as well as spurious wake-ups.
  bool secondDone = false;

  Finished run;
  // RunOnThread blocks until the batch ends, so it gets a thread of its own and leaves this one
  // free to set stop.
  std::thread worker([&] {
    run = RunOnThread({photos, out / "", 30, 100, ConfigLocation{temp.path(), {}}}, stop, [&](int percent) {
      // With four photos, 50 percent is reported after the second.
      if (percent != 50) return;
      std::unique_lock<std::mutex> lock(mutex);
      secondDone = true;
      changed.notify_all();
      // Waiting releases the mutex. Without that the test thread could never take it to see
      // secondDone and set stop.
      changed.wait(lock, [&] { return stop.load(); });
    });
  });
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return secondDone; });
    // Set while the mutex is held, so the change cannot fall between the worker's predicate check
    // and its sleep, where the notification would be lost.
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

// The ui tests' own helpers: waiting for the folder tree's helper threads,
// and a folder source with one slow folder.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>
#include <QTest>
#include <QThread>

#include "ui/FolderTree.h"

namespace zur_test {

namespace fs = std::filesystem;

// Waits until the folder tree has taken in what its helper threads read
// (listings and subfolder answers); false when they are still at it.
inline bool WaitForTree(const TFolderTreeModel& model) {
  return QTest::qWaitFor([&] { return !model.IsReading(); }, 20000);
}

// A folder source for the tree whose reads of one folder (its listing and
// whether it has subfolders) wait until Release(), as a slow drive's do;
// other folders are read from the file system. It records whether the
// slow folder was read on the user-interface thread, which must never be.
// The reads go on after the object is gone (Release() first).
class SlowFolders {
 public:
  explicit SlowFolders(fs::path slow) : state_(std::make_shared<State>()) { state_->slow = std::move(slow); }
  ~SlowFolders() { Release(); }
  SlowFolders(const SlowFolders&) = delete;
  SlowFolders& operator=(const SlowFolders&) = delete;

  FolderSource Source() const {
    const std::shared_ptr<State> state = state_;
    const Qt::HANDLE ui = QThread::currentThreadId();
    const FolderSource files = FolderSource::FileSystem();
    return {[state, ui, files](const fs::path& folder, std::vector<FolderItem>& items) {
              state->Wait(folder, ui);
              const bool read = files.list(folder, items);
              state->Done(folder);
              return read;
            },
            [state, ui, files](const fs::path& folder) {
              state->Wait(folder, ui);
              const bool has = files.hasSubfolders(folder);
              state->Done(folder);
              return has;
            }};
  }
  void Release() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->released = true;
    state_->changed.notify_all();
  }
  // Reads of the slow folder that have begun, and those that have ended.
  int Started() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->started;
  }
  int Ended() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->ended;
  }
  bool ReadOnUiThread() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->onUiThread;
  }

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    fs::path slow;
    bool released = false;
    bool onUiThread = false;
    int started = 0;
    int ended = 0;
    void Wait(const fs::path& folder, Qt::HANDLE ui) {
      std::unique_lock<std::mutex> lock(mutex);
      if (folder != slow) return;
      ++started;
      if (QThread::currentThreadId() == ui) onUiThread = true;
      // Bounded, so that a fault shows as a failure, not a hung test.
      changed.wait_for(lock, std::chrono::seconds(30), [this] { return released; });
    }
    void Done(const fs::path& folder) {
      std::lock_guard<std::mutex> lock(mutex);
      if (folder == slow) ++ended;
    }
  };
  std::shared_ptr<State> state_;
};

}  // namespace zur_test

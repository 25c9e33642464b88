// Work that may wait on a slow or disconnected drive runs on helper threads
// that nobody waits for (a listing blocked on such a drive may outlive the
// window); results come back to the receiving QObject on its thread as
// queued calls carrying values, through its Inbox. The folder tree and the
// photo list read this way.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <QMetaObject>

// The receiver as its helper threads see it: closed when the receiver goes,
// so that a thread still waiting for a drive then tells nobody. A call is
// queued to the receiver only while the inbox holds its lock, and a queued
// call dies with the receiver. Helpers hold it by shared_ptr.
template <class Receiver>
class HelperInbox {
 public:
  explicit HelperInbox(Receiver* receiver) : receiver_(receiver) {}

  // From the receiver's destructor: nothing reaches it after this.
  void Close() {
    std::lock_guard<std::mutex> lock(mutex_);
    receiver_ = nullptr;
  }

  // Queues call(receiver) to the receiver's thread, if there is a receiver still.
  template <class Call>
  void Post(Call call) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!receiver_) return;
    Receiver* to = receiver_;
    QMetaObject::invokeMethod(to, [to, call = std::move(call)]() mutable { call(to); }, Qt::QueuedConnection);
  }

 private:
  std::mutex mutex_;
  Receiver* receiver_;
};

// Runs `work` on a thread of its own that nobody waits for. Nothing
// escapes: a failed work delivers nothing. False when the system gives no
// thread (the work has not run).
template <class Work>
bool RunDetached(Work work) {
  try {
    std::thread([work = std::move(work)]() mutable {
      try {
        work();
      } catch (...) {
        // A failed read shows as nothing read: nothing arrives.
      }
    }).detach();
    return true;
  } catch (...) {
    return false;
  }
}

// Runs `work` (which returns a Result) on a detached helper thread and waits
// up to `bound` on this thread for it: a result in time is returned here and
// `late` never runs; otherwise this returns nothing and the helper hands its
// result to `late` (on the helper thread, typically an Inbox::Post) whenever
// it comes. A work that throws counts as one that gave Result{}. Without a
// thread the work runs here.
template <class Result, class Work, class Late>
std::optional<Result> RunWithin(std::chrono::milliseconds bound, Work work, Late late) {
  struct Handoff {
    std::mutex mutex;
    std::condition_variable done;
    bool waited = true;  // the caller still waits for the result
    std::optional<Result> result;
  };
  const auto run = [](Work& w) {
    try {
      return Result(w());
    } catch (...) {
      return Result{};
    }
  };
  auto handoff = std::make_shared<Handoff>();
  try {
    // A copy goes to the thread: the work stays here for the case of no thread.
    std::thread([handoff, run, work, late = std::move(late)]() mutable {
      Result result = run(work);
      {
        std::lock_guard<std::mutex> lock(handoff->mutex);
        if (handoff->waited) {
          handoff->result = std::move(result);
          handoff->done.notify_all();
          return;
        }
      }
      try {
        late(std::move(result));
      } catch (...) {
        // Nobody to tell.
      }
    }).detach();
  } catch (...) {
    return run(work);
  }
  std::unique_lock<std::mutex> lock(handoff->mutex);
  handoff->done.wait_for(lock, bound, [&] { return handoff->result.has_value(); });
  handoff->waited = false;
  return std::move(handoff->result);
}

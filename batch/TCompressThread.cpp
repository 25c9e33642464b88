#include "batch/TCompressThread.h"

#include <mutex>
#include <set>

#include "ui/PathDisplay.h"

namespace {
// Every worker object not yet destroyed; touched on the UI thread only.
std::mutex& RegistryMutex() {
  static std::mutex mutex;
  return mutex;
}
std::set<TCompressThread*>& Registry() {
  static std::set<TCompressThread*> workers;
  return workers;
}
}  // namespace

TCompressThread::TCompressThread(BatchInputs inputs, QObject* parent) : QThread(parent), inputs_(std::move(inputs)) {
  // Failed and Kept cross to the UI thread queued.
  qRegisterMetaType<FailureDetail>();
  connect(this, &QThread::finished, this, &QObject::deleteLater);
  std::lock_guard<std::mutex> lock(RegistryMutex());
  Registry().insert(this);
}

TCompressThread::~TCompressThread() {
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    Registry().erase(this);
  }
  wait();
}

void TCompressThread::run() {
  try {
    const BatchOutcome outcome = RunBatch(inputs_, stop_, [this](int percent) { emit Progress(percent); });
    if (outcome.kind == BatchOutcome::Completed) {
      for (const KeptPhoto& kept : outcome.kept)
        emit Kept(DisplayText(kept.photo), QString::fromStdString(kept.message), kept.detail);
      emit Completed();
    } else if (outcome.kind == BatchOutcome::Failed) {
      emit Failed(DisplayText(outcome.photo), QString::fromStdString(outcome.message), outcome.detail);
    }
  } catch (...) {
    // Nothing may leave the thread; a failed emit has nobody left to tell.
  }
}

void TCompressThread::WaitForAll() {
  std::set<TCompressThread*> workers;
  {
    std::lock_guard<std::mutex> lock(RegistryMutex());
    workers = Registry();
  }
  for (TCompressThread* worker : workers) worker->wait();
  // The event loop is over, so their deleteLater will never run.
  for (TCompressThread* worker : workers) delete worker;
}

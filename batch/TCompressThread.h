// The batch worker: recompresses the selected photos one after another on a
// thread of its own (RunBatch of batch/core), and tells the dialog through
// queued signals.
#pragma once

#include <atomic>
#include <QMetaType>
#include <QString>
#include <QThread>

#include "batch/core/BatchRun.h"

// One batch on its own thread. Not started by the constructor: connect the
// signals first, then start(). The object deletes itself (deleteLater) once
// the thread has finished, so holders keep it in a QPointer.
class TCompressThread : public QThread {
  Q_OBJECT
 public:
  explicit TCompressThread(BatchInputs inputs, QObject* parent = nullptr);
  ~TCompressThread() override;

  // Program exit (UI thread, after the event loop has ended): waits until
  // every worker has finished the photo it is writing, so no batch is cut
  // off mid-file, then releases the workers that are left.
  static void WaitForAll();

  // UI thread: set the stop request and return at once.
  void RequestStop() { stop_.store(true); }

 signals:
  // Emitted on the worker thread; receivers on the UI thread get them queued.
  void Progress(int percent);
  // Once for each photo a complete batch kept as it was, in list order,
  // just before Completed.
  void Kept(const QString& photo, const QString& message, const FailureDetail& detail);
  void Completed();
  void Failed(const QString& photo, const QString& message, const FailureDetail& detail);

 protected:
  void run() override;

 private:
  BatchInputs inputs_;
  std::atomic<bool> stop_{false};
};

Q_DECLARE_METATYPE(FailureDetail)

// The batch worker: recompresses the selected photos one after another on a
// thread of its own.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <QMetaType>
#include <QString>
#include <QThread>

#include "imaging/Imaging.h"
#include "settings/Config.h"

struct BatchInputs {
  std::vector<std::filesystem::path> photos;  // list order
  std::filesystem::path outputFolder;         // folder text; a file name is appended
  int ratio = 0;  // slider positions; the sliders start at 0
  int resize = 0;
  ConfigLocation config;                      // the settings written after a complete batch
};

// Percentage after the n-th of total photos, with the exact rounding steps.
int ProgressPercent(int n, int total);

// Output folder + the file-name part of the source, as texts. A non-empty
// folder without its final separator (a hand-edited setting) gets one
// through the trailing-separator rule, so it still names the folder; an
// empty one leaves the bare file name.
std::filesystem::path DestinationPath(const std::filesystem::path& outputFolder, const std::filesystem::path& source);

// How one run of the batch ended. For Failed, photo is the source that
// failed (empty when the settings write failed), message the error text and
// detail the parts an ImagingError carries (empty for other errors).
struct BatchOutcome {
  enum Kind { Completed, Stopped, Failed } kind = Completed;
  std::filesystem::path photo;
  std::string message;
  FailureDetail detail;
};

// The batch itself, on the calling thread: stop is read before each photo,
// progress gets the percentage after each one, and the two percentages are
// written to inputs.config only when every photo is done. Never throws.
BatchOutcome RunBatch(const BatchInputs& inputs, const std::atomic<bool>& stop,
                      const std::function<void(int percent)>& progress);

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
  void Completed();
  void Failed(const QString& photo, const QString& message, const FailureDetail& detail);

 protected:
  void run() override;

 private:
  BatchInputs inputs_;
  std::atomic<bool> stop_{false};
};

Q_DECLARE_METATYPE(FailureDetail)

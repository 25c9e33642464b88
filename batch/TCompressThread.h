// The batch worker: recompresses the selected photos one after another on a
// thread of its own.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>
#include <QString>
#include <QThread>

struct BatchInputs {
  std::vector<std::filesystem::path> photos;  // list order
  std::string outputFolder;                   // folder text; a file name is appended
  int ratio = 75;
  int resize = 100;
  bool autoClose = false;
  std::filesystem::path configPath;           // the settings file written after a complete batch
};

// Percentage after the n-th of total photos, with the exact rounding steps.
int ProgressPercent(int n, int total);

// Output folder text + file name of the source; a missing final separator is supplied.
std::filesystem::path DestinationPath(const std::string& outputFolder, const std::filesystem::path& source);

class TCompressThread : public QThread {
  Q_OBJECT
 public:
  explicit TCompressThread(BatchInputs inputs, QObject* parent = nullptr);
  ~TCompressThread() override;

  // Program exit (UI thread): waits until every worker has finished the
  // photo it is writing, so no batch is cut off mid-file.
  static void WaitForAll();

  // UI thread: set the stop request and return at once.
  void RequestStop() { stop_.store(true); }

 signals:
  void Progress(int percent);
  void Completed();
  void Failed(const QString& photo, const QString& message);

 protected:
  void run() override;

 private:
  BatchInputs inputs_;
  std::atomic<bool> stop_{false};
};

#include "batch/TCompressThread.h"

int ProgressPercent(int n, int total) { return total > 0 ? n * 100 / total : 0; }

std::filesystem::path DestinationPath(const std::string& outputFolder, const std::filesystem::path& source) {
  return std::filesystem::path(outputFolder) / source.filename();
}

TCompressThread::TCompressThread(BatchInputs inputs, QObject* parent) : QThread(parent), inputs_(std::move(inputs)) {}
TCompressThread::~TCompressThread() { wait(); }
void TCompressThread::run() {}
void TCompressThread::WaitForAll() {}

#include "batch/U_Compress.h"

TF_Compress* F_Compress = nullptr;

namespace {
BatchSelectionProvider& Provider() {
  static BatchSelectionProvider provider;
  return provider;
}
}  // namespace

void SetBatchSelectionProvider(BatchSelectionProvider provider) { Provider() = std::move(provider); }

TF_Compress::TF_Compress(QWidget* parent) : QDialog(parent) { setWindowTitle(QStringLiteral("压缩图片")); }

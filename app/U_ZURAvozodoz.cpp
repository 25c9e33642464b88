#include "app/U_ZURAvozodoz.h"

#include <system_error>

#include "preview/U_ScrollBoxFrame.h"

TF_ZURAvozodoz* F_ZURAvozodoz = nullptr;

TF_ZURAvozodoz::TF_ZURAvozodoz(QWidget* parent) : QMainWindow(parent) {
  F_ZURAvozodoz = this;
  setWindowTitle(QStringLiteral("Zorvik专业数码照片压缩工具"));
  setMinimumSize(800, 600);
  ScrollBoxFrame = new TScrollBoxFrame(this);
  setCentralWidget(ScrollBoxFrame);
}

std::vector<std::filesystem::path> TF_ZURAvozodoz::SelectedPaths() const { return {}; }

int64_t TF_ZURAvozodoz::GetFileSizeBytes(const std::filesystem::path& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  return ec ? 0 : int64_t(size);
}

// The main window: bars, photo browser, status line and the preview frame.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>
#include <QMainWindow>

class TF_ZURAvozodoz : public QMainWindow {
  Q_OBJECT
 public:
  explicit TF_ZURAvozodoz(QWidget* parent = nullptr);

  // Absolute paths of the selected photo rows, in list order.
  std::vector<std::filesystem::path> SelectedPaths() const;

  static int64_t GetFileSizeBytes(const std::filesystem::path& path);
};

extern TF_ZURAvozodoz* F_ZURAvozodoz;

// The batch compression dialog "压缩图片".
#pragma once

#include <filesystem>
#include <functional>
#include <vector>
#include <QDialog>

// What a batch takes from the main window when it starts: the selected
// photos in list order and the two slider positions. The main window
// installs the provider; tests install their own.
struct BatchSelection {
  std::vector<std::filesystem::path> photos;
  int ratio = 75;
  int resize = 100;
};
using BatchSelectionProvider = std::function<BatchSelection()>;
void SetBatchSelectionProvider(BatchSelectionProvider provider);

class TF_Compress : public QDialog {
  Q_OBJECT
 public:
  explicit TF_Compress(QWidget* parent = nullptr);
};

extern TF_Compress* F_Compress;

#pragma once
#include <QDialog>
class TF_OutPath : public QDialog {
  Q_OBJECT
 public:
  explicit TF_OutPath(QWidget* parent = nullptr);
};
extern TF_OutPath* F_OutPath;

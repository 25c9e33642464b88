// The batch compression dialog "压缩图片".
#pragma once

#include <QDialog>

class TF_Compress : public QDialog {
  Q_OBJECT
 public:
  explicit TF_Compress(QWidget* parent = nullptr);
};

extern TF_Compress* F_Compress;

#pragma once
#include <QDialog>
class TF_About : public QDialog {
  Q_OBJECT
 public:
  explicit TF_About(QWidget* parent = nullptr);
};
extern TF_About* F_About;

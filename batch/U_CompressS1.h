// Stage 1 of the batch dialog: the output folder and the auto-close choice.
#pragma once

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>

// Controls only; the batch dialog owns the behaviour and connects the buttons.
class TFrm_CompressS1 : public QFrame {
  Q_OBJECT
 public:
  explicit TFrm_CompressS1(QWidget* parent = nullptr);

  QGroupBox* GroupBox1;
  QLineEdit* Edi_outpath;
  QPushButton* Button3;
  QCheckBox* Chb_AutoClose;
  QPushButton* Button1;
  QPushButton* Button2;
};

// Stage 2 of the batch dialog: the running batch's progress.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include "batch/RzProgressBar.h"

// Controls only; the batch dialog owns the behaviour and connects the buttons.
class TFrm_CompressS2 : public QFrame {
  Q_OBJECT
 public:
  explicit TFrm_CompressS2(QWidget* parent = nullptr);

  // Width in pixels that a failure text's lines may take: the bar's.
  int FailureTextWidth() const;
  // Puts a failure's or the kept photos' text (one or two lines, each within
  // FailureTextWidth) into Label1, laid out so that every line is whole and the label ends
  // above the bar.
  void ShowFailure(const QString& text, const QString& toolTip);

  QLabel* Label1;
  TRzProgressBar* RzProgressBar1;
  QPushButton* Btn_Opendir;
  QPushButton* Btn_Cancel;
};

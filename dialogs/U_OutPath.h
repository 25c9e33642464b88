// The output folder settings dialog "输出目录": the one place that stores
// "OutPath".
#pragma once

#include <memory>
#include <QDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "ui/DialogSetup.h"

// Modal; reads "OutPath" when created and writes it only on "确定". Deletes
// itself on close and clears F_OutPath. UI thread only.
class TF_OutPath : public QDialog {
  Q_OBJECT
 public:
  explicit TF_OutPath(QWidget* parent = nullptr);
  ~TF_OutPath() override;

  // Children of the dialog, owned by it.
  QWidget* Panel1;
  QLabel* Label2;
  QLabel* Label1;
  QLineEdit* Edi_outpath;
  QPushButton* Button3;
  QFrame* Bevel1;
  QPushButton* Button1;
  QPushButton* Button2;

 protected:
  void done(int result) override;

 private:
  void FormCreate();
  void Button3Click();
  void Button1Click();
  void Button2Click();
  void FormClose();

  // Edi_outpath's folder, its bytes kept for storing.
  std::unique_ptr<TOutPathField> outPath_;
};

extern TF_OutPath* F_OutPath;

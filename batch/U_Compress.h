// The batch compression dialog "压缩图片".
#pragma once

#include <filesystem>
#include <functional>
#include <vector>
#include <QDialog>
#include <QPointer>

#include "batch/FailureText.h"
#include "batch/TCompressThread.h"
#include "batch/U_CompressS1.h"
#include "batch/U_CompressS2.h"
#include "ui/DialogSetup.h"

// What a batch takes from the main window when it starts: the selected
// photos in list order and the two slider positions. The main window
// installs the provider; tests install their own.
struct BatchSelection {
  std::vector<std::filesystem::path> photos;
  int ratio = 0;  // slider positions; the sliders start at 0
  int resize = 0;
};
using BatchSelectionProvider = std::function<BatchSelection()>;
void SetBatchSelectionProvider(BatchSelectionProvider provider);

// Modal, deletes itself on close and clears F_Compress. Stage 1 covers
// stage 2 until "确定" starts the worker.
class TF_Compress : public QDialog {
  Q_OBJECT
 public:
  explicit TF_Compress(QWidget* parent = nullptr);
  ~TF_Compress() override;

  TFrm_CompressS2* Frm_CompressS2;
  TFrm_CompressS1* Frm_CompressS1;
  // Not owned: the worker outlives a dialog closed mid-batch and deletes
  // itself when it ends, which empties this pointer.
  QPointer<TCompressThread> FCompressThread;

 signals:
  // Just before the worker starts, with its signals already connected to
  // the dialog; observers (tests) may connect their own here.
  void WorkerStarting(TCompressThread* worker);

 protected:
  void done(int result) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void FormCreate();
  void Frm_CompressS1Button3Click();
  void Frm_CompressS11Button1Click();
  void Frm_CompressS1Button2Click();
  void Frm_CompressS21Btn_CancelClick();
  void Frm_CompressS2Btn_OpendirClick();
  void CompressThreadProgress(int percent);
  void CompressThreadKept(const QString& photo, const QString& message, const FailureDetail& detail);
  void CompressThreadCompleted();
  void CompressThreadFailed(const QString& photo, const QString& message, const FailureDetail& detail);
  void ReleaseGlobal();

  // The output folder of this batch, in Frm_CompressS1's Edi_outpath.
  TOutPathField outPath_;
  // The photos the worker kept as they were, told just before completion.
  std::vector<KeptText> kept_;
};

extern TF_Compress* F_Compress;

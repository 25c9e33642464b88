#include "batch/U_Compress.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetrics>

#include "batch/DialogFrame.h"
#include "batch/FailureText.h"
#include "settings/Config.h"
#include "ui/Desktop.h"
#include "ui/DialogSetup.h"
#include "ui/ErrorBox.h"
#include "ui/PathDisplay.h"

TF_Compress* F_Compress = nullptr;

namespace {
BatchSelectionProvider& Provider() {
  static BatchSelectionProvider provider;
  return provider;
}
}  // namespace

void SetBatchSelectionProvider(BatchSelectionProvider provider) { Provider() = std::move(provider); }

TF_Compress::TF_Compress(QWidget* parent)
    : QDialog(parent, kNoCloseBoxDialogFlags),
      Frm_CompressS2(new TFrm_CompressS2(this)),
      Frm_CompressS1(new TFrm_CompressS1(this)),
      outPath_(Frm_CompressS1->Edi_outpath) {
  SetUpDialog(this, QStringLiteral("F_Compress"), QStringLiteral("压缩图片"), QSize(473, 107));  // no button answers Escape
  Frm_CompressS2->setGeometry(rect());
  Frm_CompressS1->setGeometry(rect());
  // Stage 2 is revealed when stage 1 goes; until then its buttons stay out
  // of the focus chain.
  Frm_CompressS2->hide();

  connect(Frm_CompressS1->Button3, &QPushButton::clicked, this, &TF_Compress::Frm_CompressS1Button3Click);
  connect(Frm_CompressS1->Button1, &QPushButton::clicked, this, &TF_Compress::Frm_CompressS11Button1Click);
  connect(Frm_CompressS1->Button2, &QPushButton::clicked, this, &TF_Compress::Frm_CompressS1Button2Click);
  connect(Frm_CompressS2->Btn_Cancel, &QPushButton::clicked, this, &TF_Compress::Frm_CompressS21Btn_CancelClick);
  connect(Frm_CompressS2->Btn_Opendir, &QPushButton::clicked, this, &TF_Compress::Frm_CompressS2Btn_OpendirClick);

  Frm_CompressS1->Button1->setFocus();
  RunGuarded([this] { FormCreate(); });
}

TF_Compress::~TF_Compress() { ReleaseGlobal(); }

void TF_Compress::ReleaseGlobal() {
  // Runs from both done() and the destructor; the check keeps a dialog destroyed late from
  // clearing a pointer that already names another one.
  if (F_Compress == this) F_Compress = nullptr;
}

void TF_Compress::FormCreate() { outPath_.ReadStored(ConfigLocationFor(ExecutableFolder())); }

// The folder is this batch's only: it is never stored.
void TF_Compress::Frm_CompressS1Button3Click() {
  RunGuarded([this] { outPath_.Browse(this, QStringLiteral("另存为")); });
}

void TF_Compress::Frm_CompressS11Button1Click() {
  RunGuarded([this] {
    if (FCompressThread) return;
    Frm_CompressS1->hide();
    Frm_CompressS2->show();
    Frm_CompressS2->Btn_Cancel->setFocus();

    const BatchSelection selection = Provider() ? Provider()() : BatchSelection{};
    BatchInputs inputs;
    inputs.photos = selection.photos;
    inputs.outputFolder = outPath_.Folder();
    inputs.ratio = selection.ratio;
    inputs.resize = selection.resize;
    inputs.config = ConfigLocationFor(ExecutableFolder());

    // The dialog is the receivers' context: once it is gone, queued
    // signals still in flight are dropped.
    auto* worker = new TCompressThread(std::move(inputs));
    connect(worker, &TCompressThread::Progress, this, &TF_Compress::CompressThreadProgress, Qt::QueuedConnection);
    connect(worker, &TCompressThread::Kept, this, &TF_Compress::CompressThreadKept, Qt::QueuedConnection);
    connect(worker, &TCompressThread::Completed, this, &TF_Compress::CompressThreadCompleted, Qt::QueuedConnection);
    connect(worker, &TCompressThread::Failed, this, &TF_Compress::CompressThreadFailed, Qt::QueuedConnection);
    FCompressThread = worker;
    emit WorkerStarting(worker);
    worker->start();
  });
}

void TF_Compress::Frm_CompressS1Button2Click() { close(); }

void TF_Compress::Frm_CompressS21Btn_CancelClick() {
  // The caption doubles as state: once CompressThreadCompleted has changed it to 关闭, this handler
  // just closes.
  if (Frm_CompressS2->Btn_Cancel->text() == QStringLiteral("取消") && FCompressThread) FCompressThread->RequestStop();
  close();
}

void TF_Compress::Frm_CompressS2Btn_OpendirClick() { ShellOpen(this, FolderUrl(outPath_.Folder())); }

void TF_Compress::CompressThreadProgress(int percent) { Frm_CompressS2->RzProgressBar1->SetPercent(percent); }

void TF_Compress::CompressThreadKept(const QString& photo, const QString& message, const FailureDetail& detail) {
  kept_.push_back({QFileInfo(photo).fileName(), message, detail});
}

// Photos kept as they were are told where a failure would be, and keep the
// dialog open even with auto-close: the user learns which were not changed.
void TF_Compress::CompressThreadCompleted() {
  Frm_CompressS2->Btn_Opendir->setEnabled(true);
  Frm_CompressS2->Btn_Cancel->setText(QStringLiteral("关闭"));
  if (!kept_.empty()) {
    const QFontMetrics metrics(Frm_CompressS2->Label1->font());
    Frm_CompressS2->ShowFailure(KeptSummaryText(kept_, Frm_CompressS2->FailureTextWidth() - 2,
                                                [&metrics](const QString& s) { return metrics.horizontalAdvance(s); }),
                                KeptSummaryToolTip(kept_));
    return;
  }
  if (Frm_CompressS1->Chb_AutoClose->isChecked()) close();
}

void TF_Compress::CompressThreadFailed(const QString& photo, const QString& message, const FailureDetail& detail) {
  const QFontMetrics metrics(Frm_CompressS2->Label1->font());
  const QString name = photo.isEmpty() ? QString() : QFileInfo(photo).fileName();
  // The text is fitted with the label's own font; ShowFailure also gets the message unshortened.
  const QString text = FailureDisplayText(name, message, detail, Frm_CompressS2->FailureTextWidth() - 2,
                                          [&metrics](const QString& s) { return metrics.horizontalAdvance(s); });
  Frm_CompressS2->ShowFailure(text,
                              (name.isEmpty() ? QString() : name + QStringLiteral(": ")) + FailureReason(message, detail));
}

void TF_Compress::done(int result) {
  // Closing while the batch runs stops it; the worker finishes its photo
  // in the background and nothing waits for it here.
  if (FCompressThread) FCompressThread->RequestStop();
  // Must precede QDialog::done, which emits finished: slots run from there no longer find this
  // dialog in F_Compress.
  ReleaseGlobal();
  QDialog::done(result);
}

// Before the window is mapped, so the window manager never offers more.
void TF_Compress::showEvent(QShowEvent* event) {
  OfferOnlyTheTitle(this);
  QDialog::showEvent(event);
}

// A window manager that offers minimise whatever the hints say (openbox
// does) would hide the modal dialog with nothing left to bring it back, the
// main window disabled: it comes back at once.
void TF_Compress::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized))
    QMetaObject::invokeMethod(this, [this] {
      setWindowState(windowState() & ~Qt::WindowMinimized);
      show();
      raise();
      activateWindow();
    }, Qt::QueuedConnection);
}

void TF_Compress::closeEvent(QCloseEvent* event) {
  // No close box: only the buttons and auto-close end the dialog.
  if (event->spontaneous()) {
    // Spontaneous events come from the window system, for example Alt+F4. A close() from the code
    // is not spontaneous and goes on through reject() to done().
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

// The batch dialog as a real widget: its controls, the folder picker, the
// two stages and a real batch behind them; also the progress bar's paint.
#include <atomic>
#include <utility>

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QTextLayout>
#include <QTimer>

#include "BatchTestSupport.h"
#include "ErrorCodesTestSupport.h"
#include "fileio/ErrorText.h"
#include "fileio/PathText.h"
#include "batch/FailureText.h"
#include "batch/core/BatchRun.h"
#include "batch/RzProgressBar.h"
#include "batch/U_Compress.h"
#include "settings/IniFile.h"
#include "ui/Desktop.h"
#include "ui/Fonts.h"
#include "ui/PathDisplay.h"
#include "ui/UiCommon.h"

using namespace batch_test;

namespace {

// One test's world: the program folder with its settings file, a photo
// folder, an output folder, and the batch's selection pointed at them.
struct World : ProgramFolder {
  fs::path src = temp.Sub("src");
  fs::path out = temp.Sub("out");
  std::vector<fs::path> photos;
  // The provider reads both values each time it is called, so a test may change them after
  // building its World as long as it does so before the batch starts. Tests that keep the defaults
  // repeat 35 and 60 literally in ReferenceOutput and in the expected settings.
  int ratio = 35;
  int resize = 60;

  explicit World(int count = 0, const std::vector<int>& broken = {}) {
    // The numbers in broken count photos from 1, while photos is indexed from 0: World(3, {2})
    // damages IMG_02.JPG, which is photos[1].
    photos = MakePhotos(src, count, broken);
    WriteFileBytes(config, ConfigText(OutText()));
    // The lambda holds this and copies photos at each call, so photos inserted after construction
    // still reach the batch. For the same reason a World must stay where it was built.
    SetBatchSelectionProvider([this] { return BatchSelection{photos, ratio, resize}; });
  }
  // Without this the provider would keep a pointer to a dead World. A World is local to its test
  // function, so it is gone before cleanup() deals with a dialog the test left open.
  ~World() { SetBatchSelectionProvider({}); }
  // The output folder as the settings file stores it and as the dialog shows it.
  std::string OutText() const { return StoredText(out / ""); }
  // Appending an empty component adds the trailing separator, so a folder ending in "out" is shown
  // as ending in "out/" with the platform's own separator.
  QString OutShown() const { return DisplayText(out / ""); }
  // Opens the file anew on each call, so it sees what a batch has just written. The fallback text
  // tells a missing key from one that is present but empty.
  std::string Setting(const std::string& key) const { return TIniFile(config).ReadString("ZurAvozodoz", key, "<missing>"); }
};

// Opens the dialog the way the main window does, without blocking in exec().
TF_Compress* OpenDialog() {
  // The global is set here because the tests check that closing the dialog clears it, and because
  // cleanup() finds a dialog left open through it.
  F_Compress = new TF_Compress;
  F_Compress->show();
  return F_Compress;
}

// Waits in the event loop, so queued signals and deferred deletions are handled meanwhile, and
// gives up after 30 s. A pointer that is already null counts as gone at once, so a caller that
// must know the object existed has to check that first.
bool WaitGone(QPointer<QObject> object) { return QTest::qWaitFor([&] { return object.isNull(); }, 30000); }

// Runs the batch of the open dialog and waits for the worker to end.
bool RunBatch(TF_Compress* dialog) {
  // The click handler creates the worker before it returns, so the pointer can be read on the next
  // line, before the event loop has had a chance to delete the thread.
  dialog->Frm_CompressS1->Button1->click();
  QPointer<QObject> worker = dialog->FCompressThread.data();
  // Returns false when the click started no worker, which WaitGone alone would report as success.
  // It waits for the thread object only; a slot queued behind the thread's end may still be
  // pending afterwards.
  return worker && WaitGone(worker);
}

// Allows a difference of 2 per channel and ignores alpha: (0, 120, 215) is near (2, 118, 215) but
// not near (3, 120, 215).
bool Near(QColor a, QColor b) {
  return qAbs(a.red() - b.red()) <= 2 && qAbs(a.green() - b.green()) <= 2 && qAbs(a.blue() - b.blue()) <= 2;
}

}  // namespace

// Qt Test runs the private slots one after another in the order declared, and takes the rows for a
// test from the slot of the same name with _data added. The tests share F_Compress and the
// selection provider, so each must leave both cleared for the next.
class DialogTest : public QObject {
  Q_OBJECT
 private slots:
  void cleanup();
  void controlsAndStates();
  void tabOrderAndKeys();
  void outPathIsReadAfreshForEachDialog();
  void pickerResult_data();
  void pickerResult();
  void stageOneCancelClosesWithoutWorker();
  void execReturnsWhenAButtonCloses();
  void confirmShowsStageTwoAtZeroWithFocusOnCancel();
  void batchWritesWhatCompressFileWrites();
  void cancelDuringBatchClosesAtOnceAndStopsBeforeTheNextPhoto();
  void autoCloseClosesAfterCompletion();
  void failingPhotoIsShownAndTheDialogStaysRunning();
  void failureTextLinesAreWholeAboveTheBar_data();
  void failureTextLinesAreWholeAboveTheBar();
  void keptPhotosAreToldAtTheEndOfACompleteBatch();
  void everyLineOfTheTextsFits_data();
  void everyLineOfTheTextsFits();
  void failedSettingsWriteEndsAFailedBatch();
  void emptyOutputFolderAsksForOne();
  void progressBarPaintsInvertedText();
  void progressBarIgnoresTheValueItShows();
  void progressBarKeepsItsColoursWhileInactive();
};

// Qt Test calls this after every test function and data row, also when a failed check returned
// early with the dialog still open.
void DialogTest::cleanup() { FreeDialog(F_Compress); }

void DialogTest::controlsAndStates() {
  World world;
  TF_Compress* dialog = OpenDialog();
  CheckDialogFrame(dialog, QStringLiteral("压缩图片"), QSize(473, 107), Qt::CustomizeWindowHint | Qt::WindowTitleHint,
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  // A failed check inside a helper returns from the helper alone, so the test has to stop itself
  // here.
  if (QTest::currentTestFailed()) return;

  // Stage 2 comes first, stage 1 lies over it; both fill the client area.
  const QObjectList& children = dialog->children();
  // Child widgets are stacked in list order with the last on top, so the lower index belongs to
  // the stage underneath.
  QVERIFY(children.indexOf(dialog->Frm_CompressS2) < children.indexOf(dialog->Frm_CompressS1));
  QCOMPARE(dialog->Frm_CompressS1->geometry(), dialog->rect());
  QCOMPARE(dialog->Frm_CompressS2->geometry(), dialog->rect());
  QVERIFY(dialog->Frm_CompressS1->isVisible());
  QVERIFY(dialog->FCompressThread.isNull());

  // One expected control. The geometry is relative to the parent: Edi_outpath at 8,22 inside
  // GroupBox1 at 8,8 lies at 16,30 in the stage.
  struct Control {
    QWidget* widget;
    const char* name;
    QWidget* parent;
    QRect geometry;
    QString text;
  };
  TFrm_CompressS1* s1 = dialog->Frm_CompressS1;
  TFrm_CompressS2* s2 = dialog->Frm_CompressS2;
  const Control controls[] = {
      {s1->GroupBox1, "GroupBox1", s1, {8, 8, 457, 57}, s1->GroupBox1->title()},
      {s1->Edi_outpath, "Edi_outpath", s1->GroupBox1, {8, 22, 345, 20}, s1->Edi_outpath->text()},
      {s1->Button3, "Button3", s1->GroupBox1, {368, 21, 75, 22}, s1->Button3->text()},
      {s1->Chb_AutoClose, "Chb_AutoClose", s1, {8, 80, 137, 17}, s1->Chb_AutoClose->text()},
      {s1->Button1, "Button1", s1, {296, 77, 75, 22}, s1->Button1->text()},
      {s1->Button2, "Button2", s1, {384, 77, 75, 21}, s1->Button2->text()},
      {s2->Label1, "Label1", s2, {16, 16, 90, 12}, s2->Label1->text()},
      {s2->RzProgressBar1, "RzProgressBar1", s2, {16, 40, 449, 17}, ProgressBarText(s2->RzProgressBar1->Percent())},
      {s2->Btn_Opendir, "Btn_Opendir", s2, {280, 72, 75, 22}, s2->Btn_Opendir->text()},
      {s2->Btn_Cancel, "Btn_Cancel", s2, {368, 72, 75, 22}, s2->Btn_Cancel->text()},
  };
  // Paired with controls by index, ten entries each. A control added to one table needs its text
  // at the same place in this one, or the loop compares wrong pairs or reads past the end.
  const QString texts[] = {"输出目录", world.OutShown(), "浏览(&B)...", "压缩完成后自动关闭",
                           "确定", "取消", "正在压缩图片...", "0%", "打开目录(&O)", "取消"};
  for (size_t i = 0; i < std::size(controls); ++i) {
    const Control& c = controls[i];
    QCOMPARE(c.widget->objectName(), QString::fromLatin1(c.name));
    QCOMPARE(c.widget->parentWidget(), c.parent);
    QCOMPARE(c.widget->geometry(), c.geometry);
    QCOMPARE(c.text, texts[i]);
  }
  QVERIFY(s1->Edi_outpath->isReadOnly());
  // The default button is the one Enter presses, so Enter confirms stage one.
  QVERIFY(s1->Button1->isDefault());
  QVERIFY(!s1->Chb_AutoClose->isChecked());
  QVERIFY(!s2->Btn_Opendir->isEnabled());
  QVERIFY(s2->Btn_Cancel->isEnabled());
}

void DialogTest::tabOrderAndKeys() {
  World world;
  TF_Compress* dialog = OpenDialog();
  // QApplication::focusWidget() is null until the window is active, and the key clicks below are
  // sent to that widget.
  QVERIFY(QTest::qWaitForWindowActive(dialog));
  TFrm_CompressS1* s1 = dialog->Frm_CompressS1;
  s1->Button1->setFocus();
  // The order as seen from Button1, which gets the focus first: five Tab presses go once round the
  // stage and end on Button1 again, so a sixth stop would show up as a mismatch.
  const QList<QWidget*> expected = {s1->Button2, s1->Edi_outpath, s1->Button3, s1->Chb_AutoClose, s1->Button1};
  for (QWidget* next : expected) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), next);
  }
  // Escape answers nowhere, also from the cancel button.
  s1->Button2->setFocus();
  // QDialog by default rejects on Escape, and a key a button does not use travels up to the
  // dialog. Both routes are tried: through the focused button and directly on the dialog.
  QTest::keyClick(s1->Button2, Qt::Key_Escape);
  QTest::keyClick(dialog, Qt::Key_Escape);
  QVERIFY(dialog->isVisible());
  QCOMPARE(F_Compress, dialog);
}

void DialogTest::outPathIsReadAfreshForEachDialog() {
  World world;
  QPointer<TF_Compress> first = OpenDialog();
  QCOMPARE(first->Frm_CompressS1->Edi_outpath->text(), world.OutShown());
  first->Frm_CompressS1->Button2->click();
  // The button hides the dialog at once but the object is deleted later from the event loop, so
  // the test waits for that before it opens the next one.
  QVERIFY(WaitGone(first.data()));

  const QString other = QDir::toNativeSeparators(QStringLiteral("/其他/目录/"));
  // The path goes from display form to a path and then to the stored form, so the file holds what
  // the program itself would store for this folder.
  WriteFileBytes(world.config, "[ZurAvozodoz]\r\nOutPath=" + StoredText(PathFromDisplay(other)) + "\r\n");
  TF_Compress* second = OpenDialog();
  QCOMPARE(second->Frm_CompressS1->Edi_outpath->text(), other);
  delete second;

  // With no settings file there is no OutPath to read, and the field stays empty instead of
  // keeping the folder of an earlier dialog.
  fs::remove(world.config);
  TF_Compress* third = OpenDialog();
  QCOMPARE(third->Frm_CompressS1->Edi_outpath->text(), QString());
}

void DialogTest::pickerResult_data() {
  QTest::addColumn<QString>("chosen");  // relative to the temporary folder; "" cancels; "<root>"
  QTest::addColumn<QString>("shown");   // "<old>" for unchanged
  // The field's own table holds the separator rule's cases.
  QTest::newRow("folder") << "photos/small" << "photos/small/";
  QTest::newRow("cancelled") << "" << "<old>";
  QTest::newRow("not a folder") << "photos/none" << "<old>";
  // Outside the code page of Chinese Windows: used for this batch as it is,
  // since the batch stores no folder.
  QTest::newRow("korean") << "사진" << "사진/";
}

void DialogTest::pickerResult() {
  QFETCH(QString, chosen);
  QFETCH(QString, shown);
  World world;
  fs::create_directories(world.temp / "photos/small");
  world.temp.Mkdir(QStringLiteral("사진"));
  const QString base = DisplayText(world.temp.path()) + "/";
  const QString root = QDir::toNativeSeparators(QDir::rootPath());
  // An empty answer is handed over as it is and stands for a cancelled picker. Any other row is
  // made absolute: "photos/small" becomes that folder inside the temporary one, in native
  // separators, and the field must then show it with a separator at its end.
  world.pickerAnswer = chosen.isEmpty() ? chosen : chosen == "<root>" ? root : QDir::toNativeSeparators(base + chosen);
  const auto configBefore = ReadFileBytes(world.config);
  TF_Compress* dialog = OpenDialog();
  // Read before the click, since the rows that expect no change compare the field with this text.
  const QString old = dialog->Frm_CompressS1->Edi_outpath->text();
  dialog->Frm_CompressS1->Button3->click();
  // Exactly one entry means that the button opened the picker once, with this prompt.
  QCOMPARE(world.pickerTexts, QStringList{QStringLiteral("另存为")});
  const QString expected = shown == "<old>" ? old : shown == "<root>" ? root : QDir::toNativeSeparators(base + shown);
  QCOMPARE(dialog->Frm_CompressS1->Edi_outpath->text(), expected);
  // Choosing a folder changes the field alone; the settings file must stay the same to the byte.
  QVERIFY(ReadFileBytes(world.config) == configBefore);
}

void DialogTest::stageOneCancelClosesWithoutWorker() {
  World world(2);
  const auto configBefore = ReadFileBytes(world.config);
  QPointer<TF_Compress> dialog = OpenDialog();
  dialog->Frm_CompressS1->Button2->click();
  // The dialog is still read after its button has closed it, so closing must put off the deletion
  // until the event loop runs. WaitGone below then sees the object go.
  QVERIFY(!dialog->isVisible());
  QVERIFY(F_Compress == nullptr);
  QVERIFY(dialog->FCompressThread.isNull());
  QVERIFY(WaitGone(dialog.data()));
  QVERIFY(fs::is_empty(world.out));
  QVERIFY(ReadFileBytes(world.config) == configBefore);
}

void DialogTest::execReturnsWhenAButtonCloses() {
  World world;
  F_Compress = new TF_Compress;
  QPointer<TF_Compress> dialog = F_Compress;
  // The zero timer can fire only once exec() runs its event loop, so the click arrives while the
  // dialog is modal. With the dialog as context the call is dropped if the dialog dies first.
  QTimer::singleShot(0, dialog, [dialog] { dialog->Frm_CompressS1->Button2->click(); });
  dialog->exec();
  // Closing clears the global before exec() returns, while the object itself may still be waiting
  // for its deletion.
  QVERIFY(F_Compress == nullptr);
  QVERIFY(WaitGone(dialog.data()));
}

void DialogTest::confirmShowsStageTwoAtZeroWithFocusOnCancel() {
  World world(2);
  TF_Compress* dialog = OpenDialog();
  dialog->Frm_CompressS1->Button1->click();
  TFrm_CompressS2* s2 = dialog->Frm_CompressS2;
  QVERIFY(!dialog->Frm_CompressS1->isVisible());
  QVERIFY(s2->isVisible());
  // No event loop has run since the click, so progress queued by the worker thread cannot have
  // reached the bar yet and 0 is certain.
  QCOMPARE(s2->RzProgressBar1->Percent(), 0);
  // QWidget::focusWidget() names the child that holds the dialog's focus even when the window is
  // not active, so no wait for activation is needed.
  QCOMPARE(dialog->focusWidget(), s2->Btn_Cancel);
  QCOMPARE(s2->Btn_Cancel->text(), QStringLiteral("取消"));
  QVERIFY(!s2->Btn_Opendir->isEnabled());
  QVERIFY(!dialog->FCompressThread.isNull());
  QPointer<QObject> worker = dialog->FCompressThread.data();
  // The worker is still writing into the World's output folder, so it has to end before World goes
  // out of scope.
  QVERIFY(WaitGone(worker));
}

void DialogTest::batchWritesWhatCompressFileWrites() {
  World world(3);
  TF_Compress* dialog = OpenDialog();
  QPointer<TF_Compress> alive = dialog;
  QList<int> shown;
  // Queued after the dialog's own connection, so it sees what the bar shows.
  connect(dialog, &TF_Compress::WorkerStarting, dialog, [&](TCompressThread* started) {
    // Having the dialog as context puts this lambda in the GUI thread, although the worker emits
    // the signal. It can therefore read the bar and append to shown without a lock.
    connect(started, &TCompressThread::Progress, dialog,
            [&](int) { shown << dialog->Frm_CompressS2->RzProgressBar1->Percent(); });
  });
  dialog->Frm_CompressS1->Button1->click();
  QPointer<QObject> worker = dialog->FCompressThread.data();
  QVERIFY(WaitGone(worker));
  // Auto-close is off here, so the dialog must outlive its worker.
  QVERIFY(alive);

  // Each progress reached the bar before the next one arrived.
  QCOMPARE(shown, (QList<int>{33, 67, 100}));
  // Each value above is the share of photos done, rounded to the nearest whole: 1 of 3 gives 33, 2
  // of 3 gives 67, 3 of 3 gives 100.
  TFrm_CompressS2* s2 = dialog->Frm_CompressS2;
  QCOMPARE(s2->RzProgressBar1->Percent(), 100);
  QCOMPARE(s2->Btn_Cancel->text(), QStringLiteral("关闭"));
  QVERIFY(s2->Btn_Opendir->isEnabled());
  QCOMPARE(s2->Label1->text(), QStringLiteral("正在压缩图片..."));
  for (const auto& photo : world.photos)
    QVERIFY2(ReadFileBytes(world.out / photo.filename()) == ReferenceOutput(photo, 35, 60), qPrintable(DisplayText(photo)));
  // A complete batch stores its ratio, its size and its folder. The folder was not changed in the
  // dialog, so it must come back exactly as World wrote it.
  QCOMPARE(world.Setting("CompressPre"), std::string("35"));
  QCOMPARE(world.Setting("ResizePre"), std::string("60"));
  QCOMPARE(world.Setting("OutPath"), world.OutText());

  // Clicked twice to show that the button stays usable and opens the folder each time.
  s2->Btn_Opendir->click();
  s2->Btn_Opendir->click();
  // QUrl::fromLocalFile is given forward slashes, while OutShown() uses the platform's separators.
  const QUrl folderUrl = QUrl::fromLocalFile(QDir::fromNativeSeparators(world.OutShown()));
  QCOMPARE(world.opened, (QList<QUrl>{folderUrl, folderUrl}));
  QVERIFY(dialog->isVisible());
  s2->Btn_Cancel->click();
  QVERIFY(F_Compress == nullptr);
  QVERIFY(WaitGone(alive.data()));
}

void DialogTest::cancelDuringBatchClosesAtOnceAndStopsBeforeTheNextPhoto() {
  World world(5);
  const auto configBefore = ReadFileBytes(world.config);
  QPointer<TF_Compress> dialog = OpenDialog();
  // Holds the worker right after its first photo until the dialog has gone,
  // so the cancel lands while a batch is still under way.
  QSemaphore reached, resume;
  // Atomic because the worker thread sets it. The first progress finds false and is held; any
  // later one finds true and passes straight through.
  std::atomic<bool> held{false};
  bool resumed = false;
  // Releases the semaphore once however often it is called: the test calls it itself, and the
  // scope guard calls it again on leaving.
  auto letGo = [&] {
    if (!std::exchange(resumed, true)) resume.release();
  };
  const auto guard = qScopeGuard(letGo);  // a failed check must not leave the worker stuck
  connect(dialog, &TF_Compress::WorkerStarting, dialog, [&](TCompressThread* started) {
    // The direct connection runs the lambda in the worker thread, which emits the signal, so
    // acquire() stops the worker. A queued one would run in the thread that owns the
    // TCompressThread object.
    connect(started, &TCompressThread::Progress, started, [&](int) {
      if (held.exchange(true)) return;
      reached.release();
      resume.acquire();
    }, Qt::DirectConnection);
  });
  dialog->Frm_CompressS1->Button1->click();
  // Taken before the cancel, since the dialog and its own pointer to the thread are deleted while
  // the worker is still held.
  QPointer<TCompressThread> worker = dialog->FCompressThread;
  // Blocks the GUI thread without handling events until the first photo is done, or fails after 30
  // s.
  QVERIFY(reached.tryAcquire(1, 30000));

  dialog->Frm_CompressS2->Btn_Cancel->click();
  QVERIFY(!dialog->isVisible());
  QVERIFY(F_Compress == nullptr);
  // The dialog goes while the worker still stands at its semaphore, which shows that closing does
  // not wait for the thread.
  QVERIFY(WaitGone(dialog.data()));
  letGo();
  QVERIFY(WaitGone(worker.data()));

  // The first photo was already written when its progress arrived, so it stays. The worker must
  // notice the cancel before it begins the second.
  QVERIFY(fs::exists(world.out / "IMG_01.JPG"));
  for (const char* later : {"IMG_02.JPG", "IMG_03.JPG", "IMG_04.JPG", "IMG_05.JPG"})
    QVERIFY2(!fs::exists(world.out / later), later);
  // A cancelled batch stores no settings.
  QVERIFY(ReadFileBytes(world.config) == configBefore);
}

void DialogTest::autoCloseClosesAfterCompletion() {
  World world(2);
  // Values other than World's defaults, so the settings checked below can only have come from this
  // selection.
  world.ratio = 10;
  world.resize = 100;
  QPointer<TF_Compress> dialog = OpenDialog();
  dialog->Frm_CompressS1->Chb_AutoClose->setChecked(true);
  dialog->Frm_CompressS1->Button1->click();
  // Nobody presses a button here: the wait is for the dialog itself, which must close on its own
  // after the last photo.
  QVERIFY(WaitGone(dialog.data()));
  QVERIFY(F_Compress == nullptr);
  QCOMPARE(world.Setting("CompressPre"), std::string("10"));
  QCOMPARE(world.Setting("ResizePre"), std::string("100"));
  QVERIFY(fs::exists(world.out / "IMG_02.JPG"));
}

void DialogTest::failingPhotoIsShownAndTheDialogStaysRunning() {
  World world(3, {2});
  const auto configBefore = ReadFileBytes(world.config);
  const std::string message = CompressFailure(world.photos[1]);
  TF_Compress* dialog = OpenDialog();
  // Auto-close is ticked on purpose: it applies to a batch that completes, and a failure must keep
  // the dialog open so that its text can be read.
  dialog->Frm_CompressS1->Chb_AutoClose->setChecked(true);
  QVERIFY(RunBatch(dialog));

  TFrm_CompressS2* s2 = dialog->Frm_CompressS2;
  QCOMPARE(message, std::string("JPEG error #53"));  // the error itself is unchanged
  QCOMPARE(s2->Label1->text(), QStringLiteral("IMG_02.JPG: 不是 JPEG 文件 (JPEG error #53)"));
  // The label is 90 pixels wide when the stage is built, as controlsAndStates checks, so it must
  // have grown to hold the failure.
  QVERIFY(s2->Label1->width() > 90);
  // The bar stays where the last finished photo left it, 1 of 3. The batch ends at the failing
  // photo, so the third is never written.
  QCOMPARE(s2->RzProgressBar1->Percent(), 33);
  QCOMPARE(s2->Btn_Cancel->text(), QStringLiteral("取消"));
  QVERIFY(!s2->Btn_Opendir->isEnabled());
  QVERIFY(dialog->isVisible());
  QVERIFY(!fs::exists(world.out / "IMG_03.JPG"));
  QVERIFY(ReadFileBytes(world.config) == configBefore);
  s2->Btn_Cancel->click();
  QVERIFY(F_Compress == nullptr);
}

namespace {

// Where each line of a label's text lies as the label draws it (left
// aligned, the block centred vertically in the contents rectangle): every
// line as tall as the faces its characters take, fallback faces included.
QList<QRectF> DrawnLineRects(const QLabel* label) {
  QString text = label->text();
  // QTextLayout does not break a line at a newline character, but it does at the Unicode line
  // separator.
  text.replace(QLatin1Char('\n'), QChar::LineSeparator);
  QTextLayout layout(text, label->font());
  const qreal leading = QFontMetricsF(label->font()).leading();
  qreal height = -leading;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    // Wide enough that no line wraps, so the separators alone decide where lines end.
    line.setLineWidth(1e6);
    height += leading;
    line.setPosition(QPointF(0, height));
    height += line.height();
  }
  layout.endLayout();
  const QRectF box = label->contentsRect();
  // A block of 25 in a rectangle 28 high starts 1.5 below its top. A block taller than the
  // rectangle gets a negative offset, so its lines stick out and the caller's containment check
  // fails.
  const qreal top = box.top() + (label->alignment() & Qt::AlignVCenter ? (box.height() - height) / 2 : 0);
  QList<QRectF> rects;
  for (int i = 0; i < layout.lineCount(); ++i) {
    const QTextLine line = layout.lineAt(i);
    // Moved by the label's position into the stage's coordinates, so the result can be compared
    // with label->geometry().
    rects << QRectF(box.left(), top + line.y(), line.naturalTextWidth(), line.height()).translated(label->pos());
  }
  return rects;
}

}  // namespace

// The failure text in two lines, in each Song face the desktop may give the
// dialog: every line whole inside the label, the label inside the stage and
// above the bar, no line wider than the bar, and the reason shown whole.
void DialogTest::failureTextLinesAreWholeAboveTheBar_data() {
  QTest::addColumn<QString>("family");
  QTest::addColumn<bool>("missingPhoto");  // else a photo that is no JPEG, with a long name
  QStringList families;
  for (const QString& family : SongTiFamilies())
    if (QFontDatabase::families().contains(family, Qt::CaseInsensitive)) families << family;
  // With none of the faces installed the font the program falls back on is tested instead, so the
  // table is never empty.
  if (families.isEmpty()) families << SongTiFont().family();
  for (const QString& family : families) {
    QTest::addRow("%s, gone from a deep folder", qPrintable(family)) << family << true;
    QTest::addRow("%s, Chinese reason", qPrintable(family)) << family << false;
  }
}

void DialogTest::failureTextLinesAreWholeAboveTheBar() {
  QFETCH(QString, family);
  QFETCH(bool, missingPhoto);
  World world(2);
  if (missingPhoto) {
    // Two long folder names, some 200 characters together, make the path far too wide for the
    // label. The folder is created and the photo is not, so the error is the one for a missing
    // file.
    const fs::path deep = world.temp.Sub(std::string(120, 'd')) / std::string(80, 'e');
    fs::create_directories(deep);
    // Goes between the two good photos, which makes three, and the provider picks it up when the
    // batch starts.
    world.photos.insert(world.photos.begin() + 1, deep / "IMG_GONE.JPG");
  } else {
    // The letters g, j, p, q and y reach below the baseline, so a label that is too low would cut
    // them.
    const fs::path named = world.src / (std::string(60, 'n') + "_gjpqy.JPG");
    WriteFileBytes(named, "no JPEG");
    world.photos.insert(world.photos.begin() + 1, named);
  }
  const std::string message = CompressFailure(world.photos[1]);
  TF_Compress* dialog = OpenDialog();
  QFont font(family);
  font.setPixelSize(12);
  // Set before the batch runs, because the failure text is shortened to fit the font the label has
  // at that moment.
  dialog->setFont(font);
  QVERIFY(RunBatch(dialog));

  TFrm_CompressS2* s2 = dialog->Frm_CompressS2;
  QLabel* label = s2->Label1;
  const QStringList lines = label->text().split('\n');
  QCOMPARE(lines.size(), 2);
  const QString reason = missingPhoto ? QString::fromStdString(SystemErrorText(zur_test::kNoSuchFileCode))
                                      : QStringLiteral("不是 JPEG 文件 (JPEG error #53)");
  QCOMPARE(lines.back(), reason);
  if (missingPhoto) {
    // The message joins what failed and the reason with a full stop and a space. The label breaks
    // there, so its first line ends in the full stop and its second is the bare reason.
    QVERIFY2(QString::fromStdString(message).endsWith(". " + reason), message.c_str());
    QVERIFY(lines.front().startsWith(QStringLiteral("IMG_GONE.JPG: Cannot open file \"")));
    QVERIFY(lines.front().contains(QChar(0x2026)));  // the folder shortened in the middle
    QVERIFY(lines.front().endsWith(QStringLiteral("IMG_GONE.JPG\".")));
  }
  const QFontMetrics metrics(label->font());
  for (const QString& line : lines) QVERIFY2(metrics.horizontalAdvance(line) <= label->width(), qPrintable(line));
  QVERIFY(label->width() <= s2->RzProgressBar1->width());
  QVERIFY(s2->rect().contains(label->geometry()));
  QVERIFY(!label->geometry().intersects(s2->RzProgressBar1->geometry()));
  QVERIFY(label->geometry().bottom() < s2->RzProgressBar1->y());
  const QList<QRectF> drawn = DrawnLineRects(label);
  QCOMPARE(drawn.size(), 2);
  for (const QRectF& line : drawn)
    QVERIFY2(QRectF(label->geometry()).contains(line),
             qPrintable(QString("line %1,%2 %3x%4 outside the label %5,%6 %7x%8")
                            .arg(line.x()).arg(line.y()).arg(line.width()).arg(line.height())
                            .arg(label->x()).arg(label->y()).arg(label->width()).arg(label->height())));
  // The tooltip keeps the reason in full, whatever the label had to shorten.
  QVERIFY(label->toolTip().endsWith(
      FailureReason(QString::fromStdString(message), CompressFailureDetail(world.photos[1]))));
  s2->Btn_Cancel->click();
}

// A batch in place over a damaged photo: the photo is kept as it was, the
// others are recompressed, the batch completes (settings written) and says
// so where a failure would be, even with auto-close.
void DialogTest::keptPhotosAreToldAtTheEndOfACompleteBatch() {
  World world(3);
  fs::copy_file(Fixture("truncated.jpg"), world.photos[1], fs::copy_options::overwrite_existing);
  // The output folder is the photo folder, so each result would replace its own original.
  WriteFileBytes(world.config, ConfigText(StoredText(world.src / "")));
  const auto damaged = ReadFileBytes(world.photos[1]);
  // Kept to show below that the batch really rewrote the good photo, so that the unchanged damaged
  // one is not just a batch that did nothing.
  const auto first = ReadFileBytes(world.photos[0]);
  TF_Compress* dialog = OpenDialog();
  dialog->Frm_CompressS1->Chb_AutoClose->setChecked(true);
  QVERIFY(RunBatch(dialog));
  QTest::qWait(50);  // the completion, queued behind the worker's end

  TFrm_CompressS2* s2 = dialog->Frm_CompressS2;
  QVERIFY(dialog->isVisible());
  // A kept photo counts as done: the bar reaches 100, the button changes to its closing caption
  // and the settings are stored, unlike after a failure.
  QCOMPARE(s2->RzProgressBar1->Percent(), 100);
  QCOMPARE(s2->Btn_Cancel->text(), QStringLiteral("关闭"));
  QVERIFY(s2->Btn_Opendir->isEnabled());
  QCOMPARE(world.Setting("CompressPre"), std::string("35"));
  QCOMPARE(world.Setting("ResizePre"), std::string("60"));
  QVERIFY(ReadFileBytes(world.photos[1]) == damaged);
  QVERIFY(ReadFileBytes(world.photos[0]) != first);

  const QStringList lines = s2->Label1->text().split('\n');
  QCOMPARE(lines.size(), 2);
  QCOMPARE(lines[0], QStringLiteral("1 张照片保持原样，未被替换:"));
  QVERIFY2(lines[1].startsWith(QStringLiteral("IMG_02.JPG: Its JPEG data is damaged")), qPrintable(lines[1]));
  const QFontMetrics metrics(s2->Label1->font());
  for (const QString& line : lines) QVERIFY2(metrics.horizontalAdvance(line) <= s2->Label1->width(), qPrintable(line));
  QVERIFY(s2->Label1->geometry().bottom() < s2->RzProgressBar1->y());
  // The label may shorten the reason; the tooltip carries the whole message with the full path.
  QCOMPARE(s2->Label1->toolTip(), QStringLiteral("1 张照片保持原样，未被替换:\nIMG_02.JPG: Cannot replace file \"") +
                                      DisplayText(world.photos[1]) +
                                      QStringLiteral("\". Its JPEG data is damaged, so the original is kept; "
                                                     "recompress it into another folder"));
  s2->Btn_Cancel->click();
  QVERIFY(F_Compress == nullptr);
}

namespace {

// Fills in the parts of a file error without touching a file. The strings are stored as UTF-8, so
// Chinese paths and reasons survive.
FailureDetail FileFailure(const char* action, const QString& path, const QString& reason, bool kept = false) {
  FailureDetail detail;
  detail.kept = kept;
  detail.action = action;
  detail.path = path.toStdString();
  detail.reason = reason.toStdString();
  return detail;
}

}  // namespace

// Every text the progress stage can show, built for the label's width in
// each installed Song face: long paths, long reasons, Chinese reasons and
// the kept photos' summary; every line within the width, at most two lines.
void DialogTest::everyLineOfTheTextsFits_data() {
  QTest::addColumn<QString>("family");
  QStringList families;
  for (const QString& family : SongTiFamilies())
    if (QFontDatabase::families().contains(family, Qt::CaseInsensitive)) families << family;
  if (families.isEmpty()) families << SongTiFont().family();
  for (const QString& family : families) QTest::addRow("%s", qPrintable(family)) << family;
}

void DialogTest::everyLineOfTheTextsFits() {
  QFETCH(QString, family);
  QFont font(family);
  font.setPixelSize(12);
  const QFontMetrics metrics(font);
  // The text functions take the measuring as a parameter, so they can be tested against a font
  // without a label being shown. It refers to metrics, which must outlive it.
  const TextWidth measure = [&metrics](const QString& s) { return metrics.horizontalAdvance(s); };
  TFrm_CompressS2 stage;
  const int width = stage.FailureTextWidth() - 2;

  const QString deep = QStringLiteral("/home/user/") + QString(200, 'd') + QStringLiteral("/照片/") + QString(90, 'e');
  // Text without spaces, so shortening or breaking it cannot rely on word gaps.
  const QString chinese = QStringLiteral("没有那个文件或目录，设备上没有空间，权限不够，文件名太长，输入/输出错误");
  const QString damaged = QStringLiteral("Its JPEG data is damaged, so the original is kept; recompress it into another folder");
  const QString longName = QString(70, 'n') + QStringLiteral("_照片.JPG");
  const struct {
    const char* name;
    QString fileName;
    FailureDetail detail;
    QString message;  // for a detail without parts
  } failures[] = {
      {"long path", "IMG_1.JPG", FileFailure("Cannot open file", deep + "/IMG_1.JPG", "No such file or directory"), {}},
      {"long reason", "IMG_1.JPG", FileFailure("Cannot replace file", "/p/IMG_1.JPG", damaged + " " + damaged), {}},
      {"Chinese reason", "IMG_1.JPG", FileFailure("Cannot create file", deep + "/IMG_1.JPG", chinese + chinese), {}},
      {"long name", longName, [] { FailureDetail d; d.jpegCode = 53; return d; }(), "JPEG error #53"},
      {"settings", {}, {}, "Unable to write to " + deep + "/Config.ini"},
      {"long message", longName, {}, chinese + chinese + chinese},
  };
  // A failed check leaves this lambda and not the test, so the remaining cases still run and
  // report their own name.
  const auto check = [&](const char* name, const QString& text) {
    const QStringList lines = text.split('\n');
    QVERIFY2(lines.size() <= 2, name);
    for (const QString& line : lines)
      QVERIFY2(measure(line) <= width, qPrintable(QString("%1: %2 > %3: %4").arg(name).arg(measure(line)).arg(width).arg(line)));
  };
  for (const auto& f : failures) {
    // Where the row gives no message it is composed from the detail's parts, so both arguments
    // describe the same failure.
    const QString message = f.message.isEmpty() ? QString::fromStdString(f.detail.Message()) : f.message;
    check(f.name, FailureDisplayText(f.fileName, message, f.detail, width, measure));
  }

  std::vector<KeptText> kept;
  // The summary is checked after each photo added, for 1 to 40 photos. The reason alternates with
  // i % 2 and every third name is the long one, so long and short names meet both reasons.
  for (int i = 0; i < 40; ++i) {
    const FailureDetail detail =
        FileFailure("Cannot replace file", deep + QString("/IMG_%1.JPG").arg(i), i % 2 ? damaged : chinese, true);
    kept.push_back({i % 3 ? QString("IMG_%1.JPG").arg(i) : longName, QString::fromStdString(detail.Message()), detail});
    check("kept", KeptSummaryText(kept, width, measure));
  }
  const QStringList tip = KeptSummaryToolTip(kept).split('\n');
  // One heading, 29 photos and a closing line for the other 11 make 31 lines for 40 photos.
  QCOMPARE(tip.size(), 31);
  QCOMPARE(tip.back(), QStringLiteral("…另有 11 张"));
}

// Every photo is written, then the settings cannot be: the batch ends as a
// failed one, with its reason shown, and the dialog closes on "取消".
void DialogTest::failedSettingsWriteEndsAFailedBatch() {
  World world(2);
  world.MakePerUserUnwritable();
  TF_Compress* dialog = OpenDialog();
  // Once the dialog has read its folder, a folder takes the file's place;
  // it is reported where it is (it does not move the settings).
  fs::remove(world.config);
  // A folder cannot be opened for writing as a file, so storing the settings fails after the
  // photos are done.
  fs::create_directory(world.config);
  QVERIFY(RunBatch(dialog));

  TFrm_CompressS2* s2 = dialog->Frm_CompressS2;
  const QString message = QStringLiteral("Unable to write to ") + DisplayText(world.config);
  QCOMPARE(s2->Label1->toolTip(), message);
  QVERIFY2(s2->Label1->text().startsWith(QStringLiteral("Unable to write to ")), qPrintable(s2->Label1->text()));
  // The photos come first and the settings last, so the bar is full although the batch failed, and
  // the button keeps its cancel caption.
  QCOMPARE(s2->RzProgressBar1->Percent(), 100);
  QCOMPARE(s2->Btn_Cancel->text(), QStringLiteral("取消"));
  QVERIFY(s2->Btn_Cancel->isEnabled());
  for (const auto& photo : world.photos) QVERIFY(fs::exists(world.out / photo.filename()));
  s2->Btn_Cancel->click();
  QVERIFY(F_Compress == nullptr);
  // The folder standing in for the file is still there, with nothing written into it.
  QVERIFY(fs::is_empty(world.config));
}

// The first start left OutPath for the user to choose (a folder the code
// page cannot name): the batch asks for a folder and writes nothing.
void DialogTest::emptyOutputFolderAsksForOne() {
  World world(2);
  WriteFileBytes(world.config, ConfigText(""));
  TF_Compress* dialog = OpenDialog();
  QCOMPARE(dialog->Frm_CompressS1->Edi_outpath->text(), QString());
  // A worker is started even without a folder. The refusal comes from the batch, which ends before
  // its first photo and leaves the bar at 0.
  QVERIFY(RunBatch(dialog));
  TFrm_CompressS2* s2 = dialog->Frm_CompressS2;
  QCOMPARE(s2->Label1->text(), QString::fromUtf8(kNoOutputFolderMessage));
  QCOMPARE(s2->RzProgressBar1->Percent(), 0);
  QVERIFY(!s2->Btn_Opendir->isEnabled());
  QVERIFY(fs::is_empty(world.out));
  s2->Btn_Cancel->click();
}

void DialogTest::progressBarPaintsInvertedText() {
  TRzProgressBar bar;
  bar.setFont(SongTiFont());
  bar.resize(449, 17);
  const QColor highlight = bar.palette().color(QPalette::Highlight);
  const QColor face = bar.palette().color(QPalette::Button);
  // With equal colours the checks below would pass whatever the bar painted.
  QVERIFY(!Near(highlight, face));

  // A point with x = -1 is skipped, since 100 % leaves no face and 0 % no fill. Inside its 2-pixel
  // border the bar spans x 2 to 446; the points include the last filled pixel at 37 %, 166, and
  // both ends of that span.
  struct Case {
    int percent;
    QPoint highlightAt, faceAt;
  };
  // Fill of 37 %: 165 of the 445 inner pixels, so x 2..166 is filled.
  const Case cases[] = {{37, {3, 3}, {168, 3}}, {37, {166, 13}, {440, 13}}, {100, {446, 3}, {-1, -1}}, {0, {-1, -1}, {2, 3}}};
  for (const Case& c : cases) {
    bar.SetPercent(c.percent);
    const QImage image = bar.grab().toImage();
    if (c.highlightAt.x() >= 0) QVERIFY2(Near(image.pixelColor(c.highlightAt), highlight), qPrintable(QString::number(c.percent)));
    if (c.faceAt.x() >= 0) QVERIFY2(Near(image.pixelColor(c.faceAt), face), qPrintable(QString::number(c.percent)));
  }

  // The text is centred: at 100 % its (antialiased) pixels lean to the face
  // colour on the fill, at 0 % to the highlight colour on the face.
  auto distance = [](QColor a, QColor b) {
    return qAbs(a.red() - b.red()) + qAbs(a.green() - b.green()) + qAbs(a.blue() - b.blue());
  };
  // Counts the pixels in rows 2 to 14 that are closer to one colour than to the other; a tie does
  // not count. The range 190 to 260 surrounds the bar's centre at about 224, where the text
  // stands, while 2 to 150 holds no text and must give 0.
  auto countLeaning = [&](const QImage& image, QColor to, QColor from, int x0, int x1) {
    int count = 0;
    for (int x = x0; x < x1; ++x)
      for (int y = 2; y < 15; ++y) count += distance(image.pixelColor(x, y), to) < distance(image.pixelColor(x, y), from);
    return count;
  };
  bar.SetPercent(100);
  QVERIFY(countLeaning(bar.grab().toImage(), face, highlight, 190, 260) > 5);
  QCOMPARE(countLeaning(bar.grab().toImage(), face, highlight, 2, 150), 0);
  bar.SetPercent(0);
  QVERIFY(countLeaning(bar.grab().toImage(), highlight, face, 190, 260) > 5);
  QCOMPARE(countLeaning(bar.grab().toImage(), highlight, face, 2, 150), 0);
}

void DialogTest::progressBarIgnoresTheValueItShows() {
  // Counts the repaints the bar asks for.
  class Counting : public TRzProgressBar {
   public:
    // Counted in paintEvent, which still hands the event to the bar, so it draws as usual.
    int paints = 0;

   protected:
    void paintEvent(QPaintEvent* event) override {
      ++paints;
      TRzProgressBar::paintEvent(event);
    }
  } bar;
  bar.resize(449, 17);
  bar.show();
  QVERIFY(QTest::qWaitForWindowExposed(&bar));
  QTRY_VERIFY(bar.paints > 0);
  bar.SetPercent(37);
  QTRY_VERIFY(bar.paints > 1);
  // Taken after the 37 % was painted. Of the next three calls the first repeats 37, the second is
  // limited to 100 and the third repeats that, so one change remains to be painted.
  const int painted = bar.paints;
  bar.SetPercent(37);
  bar.SetPercent(137);
  bar.SetPercent(100);
  QCOMPARE(bar.Percent(), 100);
  QTRY_VERIFY(bar.paints > painted);
  // Lets any further repaint arrive before the exact count is compared.
  zur_test::DeliverPostedEvents();
  QCOMPARE(bar.paints, painted + 1);
  // Repeated after the events were delivered, because repaints requested in one go may merge into
  // one. An unneeded repaint from this call would be counted by itself.
  bar.SetPercent(100);
  zur_test::DeliverPostedEvents();
  QCOMPARE(bar.paints, painted + 1);
}

// With another window active the bar still draws the active colours, where
// the inactive highlight (as in Qt's Windows palette) equals the face.
void DialogTest::progressBarKeepsItsColoursWhileInactive() {
  World world(1);
  TF_Compress* dialog = OpenDialog();
  QPalette palette = dialog->palette();
  const QColor highlight(0, 120, 215), face(240, 240, 240);
  palette.setColor(QPalette::Active, QPalette::Highlight, highlight);
  palette.setColor(QPalette::Active, QPalette::Button, face);
  // In the inactive group the fill and the face are alike, so a bar that followed the window's
  // state would show no fill and fail the pixel check below.
  palette.setColor(QPalette::Inactive, QPalette::Highlight, face);
  palette.setColor(QPalette::Inactive, QPalette::Button, face);
  // Set on the dialog, from which the bar inherits its palette.
  dialog->setPalette(palette);
  QVERIFY(RunBatch(dialog));
  TRzProgressBar* bar = dialog->Frm_CompressS2->RzProgressBar1;
  QTRY_COMPARE(bar->Percent(), 100);

  QWidget other;
  other.resize(100, 100);
  other.show();
  QApplication::setActiveWindow(&other);
  QTRY_VERIFY(other.isActiveWindow());
  QVERIFY(!dialog->isActiveWindow());
  // Confirms that the bar really is in the inactive state; otherwise the pixels would prove
  // nothing.
  QCOMPARE(bar->palette().currentColorGroup(), QPalette::Inactive);
  const QImage image = bar->grab().toImage();
  // At 100 % this point lies inside the fill, near the corner and well away from the centred text.
  QVERIFY2(Near(image.pixelColor(4, 4), highlight), qPrintable(image.pixelColor(4, 4).name()));
  // The text over the fill is in the face colour, so some of it differs
  // from the fill.
  int textPixels = 0;
  // The same columns and rows around the centre as in progressBarPaintsInvertedText. Text drawn in
  // the highlight colour would vanish in the fill and give 0.
  for (int x = 190; x < 260; ++x)
    for (int y = 2; y < 15; ++y) textPixels += !Near(image.pixelColor(x, y), highlight);
  QVERIFY(textPixels > 5);
  dialog->Frm_CompressS2->Btn_Cancel->click();
}

QTEST_MAIN(DialogTest)
#include "DialogTest.moc"

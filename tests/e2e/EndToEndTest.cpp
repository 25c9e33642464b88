// The whole program through its real windows: the main window's folder and
// selection, the sliders, the commands and their modal dialogs, down to the
// files the batch writes and the settings file it leaves behind.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QTimer>
#include <QtTest>

#include "EndToEndPlatform.h"
#include "ImagingTestSupport.h"
#include "QtTestSupport.h"
#include "app/U_ZURAvozodoz.h"
#include "batch/TCompressThread.h"
#include "batch/U_Compress.h"
#include "dialogs/U_OutPath.h"
#include "fileio/PathText.h"
#include "imaging/Imaging.h"
#include "preview/PreviewRules.h"
#include "preview/U_PicScrollBox.h"
#include "preview/U_ScrollBoxFrame.h"
#include "ui/Desktop.h"
#include "ui/PathDisplay.h"

namespace fs = std::filesystem;
using namespace zur_test;

namespace {

constexpr int kBatchTimeout = 60000;  // a debug build on two busy cores

// Lines without their CR, so a rewritten key line may end either way.
std::vector<std::string> Lines(const std::string& text) {
  // For "a\r\nb" the first find gives end 2, so "a\r" loses its CR and start becomes 3. The next
  // find fails, end becomes 4 and "b" is the last line. Empty lines inside the text are kept, but
  // a closing newline adds no empty line after it.
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// One test's machine: the program folder with its Config.ini, a photo
// folder, an output folder, all in one temporary folder removed afterwards.
struct World : ProgramFolder {
  // Members are initialised in this order, after the base class, so temp already exists when the
  // three folders are taken from it.
  fs::path root = temp.path();
  fs::path photos = temp.Sub("photos");
  fs::path out = temp.Sub("out");

  // The body runs once out is set, so each World starts with a settings file that names its own
  // output folder.
  World() { WriteConfig(out); }
  // Appending "" gives the folder a trailing separator, the form the batch dialog is expected to
  // show and the settings file to hold.
  void WriteConfig(const fs::path& outFolder) const { WriteFileBytes(config, ConfigText(StoredText(outFolder / ""))); }
  void Photo(const char* fixture, const fs::path& name) const {
    fs::copy_file(Fixture(fixture), photos / name, fs::copy_options::overwrite_existing);
  }
};

// The main window, shown, with the photo folder open in the list.
std::unique_ptr<TF_ZURAvozodoz> OpenMainWindow(const World& world) {
  // Failures here are only warnings, because QVERIFY contains a bare return and cannot be used in
  // a function that returns a value. The caller's row count or selection check is what fails the
  // test.
  auto window = std::make_unique<TF_ZURAvozodoz>();
  window->show();
  if (!QTest::qWaitForWindowExposed(window.get())) qWarning("main window not exposed");
  if (!window->ShowFolder(world.photos)) qWarning("photo folder not shown");
  return window;
}

// visualRect answers in viewport coordinates, so the click goes to the viewport and not to the
// view. The row must be scrolled into sight. With ControlModifier the row joins the selection
// instead of replacing it.
void ClickRow(TF_ZURAvozodoz& w, int row, Qt::KeyboardModifiers mods = {}) {
  const QPoint at = w.ShellListView1->visualRect(w.ListModel()->index(row, 0)).center();
  QTest::mouseClick(w.ShellListView1->viewport(), Qt::LeftButton, mods, at);
}

// Keeps the order SelectedPaths gives, which the tests expect to be list order, not click order.
// string() uses the code page on Windows, so the callers compare plain ASCII names only.
std::vector<std::string> SelectedNames(const TF_ZURAvozodoz& w) {
  std::vector<std::string> names;
  for (const auto& path : w.SelectedPaths()) names.push_back(path.filename().string());
  return names;
}

// Records the percentages the worker of dialog sends, as the dialog gets them.
void RecordProgress(TF_Compress* dialog, QList<int>* seen) {
  // The worker exists only after "确定" is pressed, so the connection is made when the dialog
  // announces it. Call this before the click, and keep the list alive as long as the dialog.
  QObject::connect(dialog, &TF_Compress::WorkerStarting, dialog, [dialog, seen](TCompressThread* worker) {
    // Queued, with the dialog as context: the lambda runs in the dialog's thread, so the list
    // needs no lock, and the connection ends with the dialog.
    QObject::connect(worker, &TCompressThread::Progress, dialog, [seen](int percent) { *seen << percent; },
                     Qt::QueuedConnection);
  });
}

// Presses "确定" and waits for "关闭", then closes the dialog with it.
void RunBatchToCompletion(TF_Compress* dialog) {
  // The button's text turning to "关闭" is the sign of success. After a failed photo it stays "取消",
  // so this helper would wait out the whole timeout; the failure test does its own waiting. The
  // wait keeps the event loop running, which lets the worker's queued signals reach the dialog.
  dialog->Frm_CompressS1->Button1->click();
  TFrm_CompressS2* s2 = dialog->Frm_CompressS2;
  QTRY_COMPARE_WITH_TIMEOUT(s2->Btn_Cancel->text(), QStringLiteral("关闭"), kBatchTimeout);
  QVERIFY(s2->Btn_Opendir->isEnabled());
  s2->Btn_Cancel->click();
}

}  // namespace

// Each test builds its own World and main window, but the tests share the globals F_Compress,
// F_OutPath and ScrollBoxFrame. That is why they run one after another and cleanup() insists that
// no dialog is left over.
class EndToEndTest : public QObject {
  Q_OBJECT

  zur_test::QtTempFolder home_;

 private slots:
  void initTestCase();
  void cleanup();
  void selectedPhotosAreCompressedIntoTheOutputFolder();
  void startedWithTwoPhotosCompressesExactlyThose();
  void cancelStopsTheBatchAfterThePhotoInProgress();
  void outputFolderChosenInSettingsReachesTheNextBatch();
  void batchIntoThePhotosOwnFolderReplacesThem();
  void failingPhotoStopsTheBatchAndIsNamed();
  void nameTheCodePageCannotHoldGoesThroughEveryStep();
};

void EndToEndTest::initTestCase() {
  // Qt Test runs this once before the first test, so the private home is in place before any
  // window is made.
  QVERIFY(UsePrivateHome(home_));
}

void EndToEndTest::cleanup() {
  // No worker may outlive its test's folders.
  TCompressThread::WaitForAll();
  // Deletions asked for with deleteLater wait for the event loop; sending them now frees the
  // dialogs before the globals are checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(F_Compress == nullptr);
  QVERIFY(F_OutPath == nullptr);
}

void EndToEndTest::selectedPhotosAreCompressedIntoTheOutputFolder() {
  // Four kinds of input and three spellings of the extension: all must be listed, but only the two
  // selected may be written.
  World world;
  world.Photo("photo_160x120.jpg", "a.jpg");
  world.Photo("photo_640x480.jpg", "b.jpg");
  world.Photo("progressive_320x240.jpg", "c.JPG");
  world.Photo("gray_320x240.jpg", "d.jpeg");
  const std::string configBefore = ReadFileString(world.config);
  auto w = OpenMainWindow(world);
  QCOMPARE(w->ListModel()->rowCount(), 4);

  ClickRow(*w, 0);
  ClickRow(*w, 2, Qt::ControlModifier);
  QCOMPARE(SelectedNames(*w), (std::vector<std::string>{"a.jpg", "c.JPG"}));
  // Both values differ from the 75 and 100 in the settings file, so output made with the stored
  // settings would not match the reference.
  ScrollBoxFrame->TrkAngle->setValue(40);
  ScrollBoxFrame->RzTrackBar1->setValue(50);

  QList<int> progress;
  QPointer<TF_Compress> seen;
  // The first lambda opens the modal dialog, the second works on it while it is open.
  QVERIFY(RunModal<TF_Compress>([&] { w->Btn_Compress->trigger(); }, [&](TF_Compress* dialog) {
    // A QPointer turns null when its object is destroyed, which later proves that the dialog was
    // really deleted and not just hidden.
    seen = dialog;
    QCOMPARE(dialog->Frm_CompressS1->Edi_outpath->text(), DisplayText(world.out / ""));
    RecordProgress(dialog, &progress);
    dialog->Frm_CompressS1->Button1->click();
    TFrm_CompressS2* s2 = dialog->Frm_CompressS2;
    QTRY_COMPARE_WITH_TIMEOUT(s2->Btn_Cancel->text(), QStringLiteral("关闭"), kBatchTimeout);
    QVERIFY(s2->Btn_Opendir->isEnabled());
    QCOMPARE(s2->Btn_Opendir->text(), QStringLiteral("打开目录(&O)"));
    QCOMPARE(s2->RzProgressBar1->Percent(), 100);
    QCOMPARE(s2->Label1->text(), QStringLiteral("正在压缩图片..."));
    s2->Btn_Cancel->click();
    QVERIFY(!dialog->isVisible());
  }));
  // One signal for each finished photo: 1 of 2 is 50, 2 of 2 is 100.
  QCOMPARE(progress, (QList<int>{50, 100}));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(seen.isNull());
  QVERIFY(F_Compress == nullptr);

  // The exact list also shows that the unselected b.jpg and d.jpeg were left out and that no other
  // file remains.
  QCOMPARE(NamesIn(world.out), (std::vector<std::string>{"a.jpg", "c.JPG"}));
  for (const char* name : {"a.jpg", "c.JPG"})
    QVERIFY2(ReadFileBytes(world.out / name) == ReferenceOutput(world.photos / name, 40, 50), name);

  // Only the two percentages changed, in place.
  std::vector<std::string> expected = Lines(configBefore);
  // Builds the expected file from the earlier one, so a lost, added or reordered line fails the
  // comparison as well.
  for (auto& line : expected) {
    if (line == "CompressPre=75") line = "CompressPre=40";
    if (line == "ResizePre=100") line = "ResizePre=50";
  }
  QCOMPARE(Lines(ReadFileString(world.config)), expected);
  QVERIFY(world.errors.isEmpty());
}

// The program opened with two photos of a folder (Open with, Send to), as
// main hands its command line to the window: those two are selected and the
// first is in the preview; the batch writes exactly them.
void EndToEndTest::startedWithTwoPhotosCompressesExactlyThose() {
  World world;
  world.Photo("photo_160x120.jpg", "a.jpg");
  world.Photo("photo_160x120.jpg", "b.jpg");
  world.Photo("photo_640x480.jpg", "c.JPG");
  // Made directly and not through OpenMainWindow, because here the folder has to come from the
  // photos' own paths.
  TF_ZURAvozodoz w;
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  // Passed in reverse order on purpose: the selection and the preview are expected to follow the
  // list, where a.jpg comes first. The result arrives through the event loop, hence the waiting
  // comparison.
  w.OpenLater({world.photos / "c.JPG", world.photos / "a.jpg"});
  QTRY_COMPARE(SelectedNames(w), (std::vector<std::string>{"a.jpg", "c.JPG"}));
  QCOMPARE(w.ListModel()->rowCount(), 3);
  QCOMPARE(w.RzStatusPane1->text(), QStringLiteral("选定 2 个图片,按住[Shift]或[Ctrl]键进行多选。"));
  // The first in list order, as a double-click loads it.
  QCOMPARE(ScrollBoxFrame->Lab_source->text(),
           QStringLiteral("原图效果  ") + FormatSizeKb(int64_t(fs::file_size(world.photos / "a.jpg"))) + QStringLiteral(" KB"));

  QVERIFY(RunModal<TF_Compress>([&] { w.Btn_Compress->trigger(); }, [&](TF_Compress* dialog) { RunBatchToCompletion(dialog); }));
  QCOMPARE(NamesIn(world.out), (std::vector<std::string>{"a.jpg", "c.JPG"}));
  // No slider was moved, so the stored 75 and 100 apply.
  for (const char* name : {"a.jpg", "c.JPG"})
    QVERIFY2(ReadFileBytes(world.out / name) == ReferenceOutput(world.photos / name, 75, 100), name);
  QVERIFY(world.errors.isEmpty());
}

void EndToEndTest::cancelStopsTheBatchAfterThePhotoInProgress() {
  World world;
  constexpr int kCount = 16;
  std::vector<std::string> names;
  for (int i = 0; i < kCount; ++i) {
    // The leading zero makes name order equal number order: without it IMG_10 would sort before
    // IMG_2, and the check for the first names in order would fail.
    names.push_back("IMG_" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".jpg");
    world.Photo("photo_640x480.jpg", names.back());
  }
  const std::string configBefore = ReadFileString(world.config);
  auto w = OpenMainWindow(world);
  QCOMPARE(w->ListModel()->rowCount(), kCount);
  w->ShellListView1->setFocus();
  // The key goes to the view, which needs the focus for Ctrl+A to select all rows.
  QTest::keyClick(w->ShellListView1, Qt::Key_A, Qt::ControlModifier);
  QCOMPARE(int(w->SelectedPaths().size()), kCount);
  ScrollBoxFrame->TrkAngle->setValue(20);

  // -1 means that cancel has not been pressed yet. The progress handler uses it to act once, and
  // the wait below uses it to see that the handler has run.
  int writtenAtCancel = -1;
  bool closedAtOnce = false;
  QVERIFY(RunModal<TF_Compress>([&] { w->Btn_Compress->trigger(); }, [&](TF_Compress* dialog) {
    // "取消" as soon as the dialog has shown the first progress; polling
    // would give a fast worker time to finish the whole batch.
    connect(dialog, &TF_Compress::WorkerStarting, dialog, [&, dialog](TCompressThread* worker) {
      connect(worker, &TCompressThread::Progress, dialog, [&, dialog] {
        // Further progress signals may already be queued when the first one cancels; they must not
        // click or count again.
        if (writtenAtCancel >= 0) return;
        dialog->Frm_CompressS2->Btn_Cancel->click();
        // Counted after the stop request: the worker can finish at most the
        // photo it is on, which is not among these.
        writtenAtCancel = 0;
        for (const auto& name : names) writtenAtCancel += fs::exists(world.out / name);
        // The dialog must not wait for the worker: right after the click it is hidden and the
        // global is cleared, though the photo in progress may still be unfinished.
        closedAtOnce = !dialog->isVisible() && F_Compress == nullptr;
      }, Qt::QueuedConnection);
    });
    dialog->Frm_CompressS1->Button1->click();
    QTRY_VERIFY_WITH_TIMEOUT(writtenAtCancel >= 0, kBatchTimeout);
  }));
  QVERIFY(closedAtOnce);
  // The worker can outlive its dialog, so the folder is read only after the thread has ended.
  TCompressThread::WaitForAll();

  QVERIFY(writtenAtCancel >= 1);
  // With 15 of 16 written at the cancel, the photo in progress would be the last one, and the
  // result would look the same without any cancel.
  QVERIFY2(writtenAtCancel < kCount - 1, "the batch ended before the cancel; the test proves nothing");
  QVERIFY(Leftovers(world.out).empty());
  // The written photos are the first ones in list order, each complete.
  const std::vector<std::string> written = NamesIn(world.out);
  // The one extra is the photo in progress: with 3 counted at the cancel, at most 4 may exist in
  // the end.
  QVERIFY(int(written.size()) <= writtenAtCancel + 1);
  // The checks above keep written.size() at 15 or less, so the end iterator stays inside names.
  QCOMPARE(written, std::vector<std::string>(names.begin(), names.begin() + written.size()));
  // Every photo is a copy of the same fixture, so one reference serves for all of them.
  const std::vector<uint8_t> reference = ReferenceOutput(world.photos / names[0], 20, 100);
  for (const auto& name : written) QVERIFY2(ReadFileBytes(world.out / name) == reference, name.c_str());
  // The slider was moved to 20, yet a cancelled batch must not store it.
  QCOMPARE(ReadFileString(world.config), configBefore);
}

void EndToEndTest::outputFolderChosenInSettingsReachesTheNextBatch() {
  World world;
  // Chinese names and a space: the folder text passes from the picker through
  // Config.ini and the batch dialog to the worker's destination paths.
  // (u8path: a narrow literal would be read in the code page on Windows.)
  const fs::path photoName = fs::u8path("照片 1.jpg");
  world.Photo("photo_160x120.jpg", photoName);
  const fs::path picked = world.root / fs::u8path("输出 目录");
  fs::create_directories(picked);
  // The answer the folder picker will give, without a trailing separator; the dialog is expected
  // to add it.
  world.pickerAnswer = DisplayText(picked);
  auto w = OpenMainWindow(world);
  const QString pickedText = DisplayText(picked / "");

  // Button3 asks the picker, Button1 accepts the folder and closes the dialog.
  QVERIFY(RunModal<TF_OutPath>([&] { w->dxBarLargeButton2->trigger(); }, [&](TF_OutPath* dialog) {
    dialog->Button3->click();
    QCOMPARE(dialog->Edi_outpath->text(), pickedText);
    dialog->Button1->click();
    QVERIFY(!dialog->isVisible());
  }));
  // Exactly one entry: the picker was opened once, with this text.
  QCOMPARE(world.pickerTexts, QStringList{QStringLiteral("我选择的方向")});
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QVERIFY(F_OutPath == nullptr);

  ClickRow(*w, 0);
  QVERIFY(RunModal<TF_Compress>([&] { w->Btn_Compress->trigger(); }, [&](TF_Compress* dialog) {
    QCOMPARE(dialog->Frm_CompressS1->Edi_outpath->text(), pickedText);
    RunBatchToCompletion(dialog);
  }));
  QCOMPARE(NamesIn(picked), std::vector<std::string>{"照片 1.jpg"});
  QVERIFY(ReadFileBytes(picked / photoName) == ReferenceOutput(world.photos / photoName, 75, 100));
  const std::vector<std::string> lines = Lines(ReadFileString(world.config));
  // Compares a whole line, so the key, the stored form of the path and its trailing separator must
  // all match.
  QVERIFY(std::find(lines.begin(), lines.end(), "OutPath=" + StoredText(picked / "")) != lines.end());
  QVERIFY(NamesIn(world.out).empty());
  QVERIFY(world.errors.isEmpty());
}

void EndToEndTest::batchIntoThePhotosOwnFolderReplacesThem() {
  World world;
  world.Photo("photo_160x120.jpg", "a.jpg");
  world.Photo("progressive_320x240.jpg", "b.jpg");
  world.Photo("gray_320x240.jpg", "c.jpg");
  world.Photo("photo_640x480.jpg", "d.JPG");
  // Replaces the settings World wrote, before the window is opened, so that source and destination
  // are the same folder.
  world.WriteConfig(world.photos);
  const fs::path pristine = world.root / "pristine";
  // The batch overwrites its sources, so the references have to be made from copies taken
  // beforehand.
  fs::copy(world.photos, pristine);
  const std::vector<std::string> before = NamesIn(world.photos);
  auto w = OpenMainWindow(world);

  ClickRow(*w, 0);
  ClickRow(*w, 1, Qt::ControlModifier);
  // Row 2, c.jpg, is skipped to show that an unselected neighbour keeps its bytes.
  ClickRow(*w, 3, Qt::ControlModifier);
  QCOMPARE(SelectedNames(*w), (std::vector<std::string>{"a.jpg", "b.jpg", "d.JPG"}));
  ScrollBoxFrame->TrkAngle->setValue(60);
  ScrollBoxFrame->RzTrackBar1->setValue(70);

  QVERIFY(RunModal<TF_Compress>([&] { w->Btn_Compress->trigger(); }, [&](TF_Compress* dialog) {
    QCOMPARE(dialog->Frm_CompressS1->Edi_outpath->text(), DisplayText(world.photos / ""));
    RunBatchToCompletion(dialog);
  }));

  // The same names as before: nothing lost, no temporary file left, and d.JPG keeps its capitals.
  QCOMPARE(NamesIn(world.photos), before);
  for (const char* name : {"a.jpg", "b.jpg", "d.JPG"}) {
    QVERIFY2(ReadFileBytes(world.photos / name) == ReferenceOutput(pristine / name, 60, 70), name);
    const Bitmap decoded = DecodeJpegFile(world.photos / name);
    QVERIFY2(decoded.width > 0 && decoded.height > 0, name);
  }
  QVERIFY(ReadFileString(world.photos / "c.jpg") == ReadFileString(pristine / "c.jpg"));
  QVERIFY(world.errors.isEmpty());
}

void EndToEndTest::failingPhotoStopsTheBatchAndIsNamed() {
  World world;
  world.Photo("photo_160x120.jpg", "a.jpg");
  world.Photo("notjpeg.jpg", "x.jpg");
  world.Photo("photo_640x480.jpg", "z.jpg");
  const std::string configBefore = ReadFileString(world.config);
  // Taken from the codec directly, before the window opens, so the dialog's text can be checked
  // against the real error.
  const std::string message = CompressFailure(world.photos / "x.jpg");
  auto w = OpenMainWindow(world);
  w->ShellListView1->setFocus();
  QTest::keyClick(w->ShellListView1, Qt::Key_A, Qt::ControlModifier);
  QCOMPARE(SelectedNames(*w), (std::vector<std::string>{"a.jpg", "x.jpg", "z.jpg"}));

  QList<int> progress;
  QVERIFY(RunModal<TF_Compress>([&] { w->Btn_Compress->trigger(); }, [&](TF_Compress* dialog) {
    RecordProgress(dialog, &progress);
    QPointer<TCompressThread> worker;
    connect(dialog, &TF_Compress::WorkerStarting, dialog, [&](TCompressThread* started) { worker = started; });
    dialog->Frm_CompressS1->Button1->click();
    TFrm_CompressS2* s2 = dialog->Frm_CompressS2;
    // The codec's own text, with the plain reason the dialog puts before it.
    QCOMPARE(message, std::string("JPEG error #53"));
    const QString shown = QStringLiteral("x.jpg: 不是 JPEG 文件 (JPEG error #53)");
    QTRY_COMPARE_WITH_TIMEOUT(s2->Label1->text(), shown, kBatchTimeout);
    // Waits until the worker object is destroyed, so the checks that follow see the state the
    // batch ended in.
    QTRY_VERIFY_WITH_TIMEOUT(worker.isNull(), kBatchTimeout);
    QVERIFY(dialog->isVisible());
    // One of three photos was finished before the failure: 100 / 3 is 33 in whole numbers.
    QCOMPARE(s2->RzProgressBar1->Percent(), 33);
    QCOMPARE(s2->Btn_Cancel->text(), QStringLiteral("取消"));
    QVERIFY(!s2->Btn_Opendir->isEnabled());
    s2->Btn_Cancel->click();
    QVERIFY(!dialog->isVisible());
    QVERIFY(F_Compress == nullptr);
  }));
  QCOMPARE(progress, QList<int>{33});
  // Photos finished before the failure stay; those after it are never started.
  QVERIFY(fs::exists(world.out / "a.jpg"));
  QVERIFY(!fs::exists(world.out / "z.jpg"));
  QVERIFY(Leftovers(world.out).empty());
  QCOMPARE(ReadFileString(world.config), configBefore);
  QVERIFY(world.errors.isEmpty());
}

void EndToEndTest::nameTheCodePageCannotHoldGoesThroughEveryStep() {
  const e2e_test::UnheldNames names = e2e_test::PlatformUnheldNames();
  const fs::path name = names.photo;
  World world;
  const fs::path out = world.temp.path() / names.outFolder;
  fs::create_directory(out);
  const bool shownWhole = names.shownWhole;
  world.WriteConfig(out);
  world.Photo("photo_640x480.jpg", name);
  const fs::path photo = world.photos / name;
  auto w = OpenMainWindow(world);

  // Listed with its real size and date.
  QCOMPARE(w->ListModel()->rowCount(), 1);
  const PhotoRow& row = w->ListModel()->Row(0);
  QCOMPARE(row.name, DisplayText(name));
  // Checks both ways: where shownWhole is false the replacement character must be there, where it
  // is true it must not.
  QCOMPARE(!row.name.contains(QChar(0xFFFD)), shownWhole);
  QCOMPARE(row.size, int64_t(fs::file_size(photo)));
  QCOMPARE(row.modified, e2e_test::ModifiedSeconds(photo));
  // Compares the path and not its text, since the shown name may have lost bytes that are needed
  // to open the file.
  QCOMPARE(w->ListModel()->PathOf(0), photo);

  // Thumbnail and preview.
  ClickRow(*w, 0);
  // A single click fills the thumbnail; 640 is the fixture's full width, as small photos are not
  // reduced.
  QCOMPARE(w->cxImage1->bitmap().width, 640);
  QTest::mouseDClick(w->ShellListView1->viewport(), Qt::LeftButton, {},
                     w->ShellListView1->visualRect(w->ListModel()->index(0, 0)).center());
  QCOMPARE(ScrollBoxFrame->Box_source->cxImage->bitmap().width, 640);
  QCOMPARE(ScrollBoxFrame->Lab_source->text(),
           QStringLiteral("原图效果  ") + FormatSizeKb(int64_t(fs::file_size(photo))) + QStringLiteral(" KB"));
  QVERIFY2(world.errors.isEmpty(), qPrintable(world.errors.join('\n')));

  // The batch, into an output folder named the same way.
  QVERIFY(RunModal<TF_Compress>([&] { w->Btn_Compress->trigger(); }, [&](TF_Compress* dialog) {
    QCOMPARE(dialog->Frm_CompressS1->Edi_outpath->text(), DisplayText(out / ""));
    RunBatchToCompletion(dialog);
  }));
  QCOMPARE(NamesIn(out), std::vector<std::string>{name.string()});
  QVERIFY(ReadFileBytes(out / name) == ReferenceOutput(photo, 75, 100));

  // And back into a message: the path's text, shown as the box shows text.
  fs::remove(photo);
  // The row is still listed although its file is gone, so the double-click reaches the open and
  // fails there.
  QTest::mouseDClick(w->ShellListView1->viewport(), Qt::LeftButton, {},
                     w->ShellListView1->visualRect(w->ListModel()->index(0, 0)).center());
  // CompressFailure runs after the removal too, so it meets the same open error; the message box
  // adds the full stop.
  QCOMPARE(world.errors, QStringList{QString::fromStdString(CompressFailure(photo)) + QLatin1Char('.')});
  QVERIFY(world.errors.front().startsWith(QStringLiteral("Cannot open file \"") + DisplayText(photo) + "\"."));
}

QTEST_MAIN(EndToEndTest)
#include "EndToEndTest.moc"

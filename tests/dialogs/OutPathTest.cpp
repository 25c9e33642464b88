// The output folder dialog as a real widget over a real settings file.
#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QSysInfo>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "DialogsTestSupport.h"
#include "dialogs/U_OutPath.h"
#include "ui/Desktop.h"
#include "fileio/PathText.h"
#include "ui/PathDisplay.h"

using namespace dialogs_test;

namespace {

// Opens the dialog as the main window does, without blocking in exec().
TF_OutPath* OpenDialog() {
  // A dialog that is still open is reused, so a test can call this again and get the same one. A
  // new one is made only when F_OutPath is null, as it is after each close.
  if (!F_OutPath) F_OutPath = new TF_OutPath;
  F_OutPath->show();
  return F_OutPath;
}

// True once the dialog is destroyed, not merely hidden. No event loop runs between a click and the
// check, so the pending deferred deletes are delivered here by hand; without that the QPointer
// would still be set.
bool Gone(QPointer<TF_OutPath>& dialog) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return dialog.isNull();
}

// The close box: a close request from the window system, not close().
void CloseBox(QWidget* dialog) { dialog->windowHandle()->close(); }

// QByteArray fits the test data columns as it is, and QCOMPARE prints both sides when they differ.
QByteArray B(const std::string& bytes) { return QByteArray::fromStdString(bytes); }

// A path written with "/" in the platform's own separators.
QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

// The settings file as the program stores a folder shown as `shown`.
std::string StoredConfig(const QString& shown) { return ConfigText(StoredText(PathFromDisplay(shown))); }

}  // namespace

// Each case sets up its own ProgramFolder, puts known bytes in its settings file, drives the
// dialog through its buttons and compares the file afterwards, byte for byte. A slot ending in
// _data fills the table for the slot it is named after, which QtTest then runs once per row. The
// dialogs all go through the global F_OutPath, so a case that closes its dialog also checks that
// this pointer is null again.
class OutPathTest : public QObject {
  Q_OBJECT
 private slots:
  void cleanup();
  void controls();
  void tabOrderAndEscape();
  void confirmWithoutPickingWritesWhatWasRead_data();
  void confirmWithoutPickingWritesWhatWasRead();
  void pickedFolderIsStoredWithTrailingSeparator_data();
  void pickedFolderIsStoredWithTrailingSeparator();
  void leavingWithoutConfirmWritesNothing_data();
  void leavingWithoutConfirmWritesNothing();
  void refusedWriteShowsTheErrorAndKeepsTheDialog();
  void nameWithALineBreakIsRefusedOnConfirm();
  void nameOutsideTheCodePageIsRefusedWhenPicked();
  void eachOpeningIsAFreshDialogReadingTheFile();
};

// QtTest runs this after every test function and every data row, also when a failed check returned
// early. A dialog left open would otherwise be reused by the next OpenDialog, with the text of the
// previous case.
void OutPathTest::cleanup() { FreeDialog(F_OutPath); }

void OutPathTest::controls() {
  ProgramFolder program;
  WriteFileBytes(program.config, ConfigText("/data/out/"));
  TF_OutPath* dialog = OpenDialog();
  CheckDialogFrame(dialog, QStringLiteral("输出目录"), QSize(447, 122),
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint,
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint);
  // A failed check inside a helper returns only from the helper, so the test has to stop itself
  // here.
  if (QTest::currentTestFailed()) return;

  // Positions are relative to the parent in the second column: Label2 at 16, 16 is measured inside
  // Panel1, the others from the dialog.
  CheckControls({
      {dialog->Panel1, dialog, {0, 0, 447, 41}, {}},
      {dialog->Label2, dialog->Panel1, {16, 16, 144, 12}, QStringLiteral("选择图片压缩后的存储目录")},
      {dialog->Label1, dialog, {12, 54, 54, 12}, QStringLiteral("输出目录:")},
      {dialog->Edi_outpath, dialog, {70, 49, 281, 20}, QStringLiteral("/data/out/")},
      {dialog->Button3, dialog, {368, 48, 75, 22}, QStringLiteral("浏览(&B)...")},
      {dialog->Bevel1, dialog, {0, 80, 447, 2}, {}},
      {dialog->Button1, dialog, {266, 93, 75, 22}, QStringLiteral("确定")},
      {dialog->Button2, dialog, {354, 93, 75, 22}, QStringLiteral("取消")},
  });
  if (QTest::currentTestFailed()) return;
  QVERIFY(dialog->Edi_outpath->isReadOnly());
  // Enter in the read-only box depends on this; tabOrderAndEscape presses it there.
  QVERIFY(dialog->Button1->isDefault());
  QVERIFY(!dialog->Button2->isDefault() && !dialog->Button3->isDefault());
  QCOMPARE(dialog->Bevel1->frameShape(), QFrame::HLine);
  // The pixel at 300, 5 is clear of Label2, which starts at y 16 and ends at x 160, so it shows
  // the panel's own background.
  QCOMPARE(dialog->Panel1->grab().toImage().pixelColor(300, 5), QColor(Qt::white));

  // The box cannot be typed into.
  QTest::keyClicks(dialog->Edi_outpath, "abc");
  QCOMPARE(dialog->Edi_outpath->text(), QStringLiteral("/data/out/"));
}

void OutPathTest::tabOrderAndEscape() {
  ProgramFolder program;
  TF_OutPath* dialog = OpenDialog();
  // Only an active window has a focus widget; before that focusWidget() may be null and the key
  // clicks below would have no target.
  QVERIFY(QTest::qWaitForWindowActive(dialog));
  QCOMPARE(QApplication::focusWidget(), dialog->Edi_outpath);
  // Focus starts in the box, so four Tabs make a full circle: the three buttons, then the box
  // again.
  const QList<QWidget*> expected = {dialog->Button1, dialog->Button2, dialog->Button3, dialog->Edi_outpath};
  for (QWidget* next : expected) {
    // The key goes to whatever holds the focus now, so every step starts where the last one ended.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), next);
  }

  // Escape answers nowhere, also from "取消" and from the box.
  for (QWidget* target : QList<QWidget*>{dialog, dialog->Button2, dialog->Edi_outpath}) {
    target->setFocus();
    QTest::keyClick(target, Qt::Key_Escape);
    // QDialog by itself answers Escape with reject(), which would hide the dialog. An unhandled
    // key in a child also travels up to the dialog, hence the three targets.
    QVERIFY(dialog->isVisible());
    QCOMPARE(F_OutPath, dialog);
  }
  QVERIFY(!ReadFile(program.config));

  // Enter presses the default button, which stores and closes.
  QPointer<TF_OutPath> guard = dialog;
  dialog->Edi_outpath->setFocus();
  QTest::keyClick(dialog->Edi_outpath, Qt::Key_Return);
  // The global must be null as soon as the key click returns, before Gone delivers the pending
  // delete. From here on only the guard may be asked, since the plain pointer can dangle.
  QVERIFY(F_OutPath == nullptr);
  QVERIFY(Gone(guard));
  // Nothing was picked and no file existed, so the empty text is stored: confirming creates the
  // section and a key without a value.
  QCOMPARE(ReadFile(program.config), std::optional<std::string>("[ZurAvozodoz]\r\nOutPath=\r\n"));
}

void OutPathTest::confirmWithoutPickingWritesWhatWasRead_data() {
  QTest::addColumn<QByteArray>("before");  // "<none>": no file
  QTest::addColumn<QString>("shown");
  QTest::addColumn<QByteArray>("after");
  const QByteArray stored = B(ConfigText("/data/out/"));
  // In the system's code page (GBK on Chinese Windows), with its separators.
  const QString chineseFolder = Native(QStringLiteral("/照片/输出 目录/"));
  // Built by the same conversion the check relies on, so the row holds for whatever bytes the
  // platform stores.
  const QByteArray chinese = B(StoredConfig(chineseFolder));
  QTest::newRow("stored") << stored << "/data/out/" << stored;
  QTest::newRow("chinese") << chinese << chineseFolder << chinese;
  // The key is added at the end of its own section, ahead of [Other]; the neighbouring key and the
  // other section keep their bytes.
  QTest::newRow("missing key") << QByteArray("[ZurAvozodoz]\r\nCompressPre=75\r\n[Other]\r\nKeep=1\r\n")
                               << ""
                               << QByteArray("[ZurAvozodoz]\r\nCompressPre=75\r\nOutPath=\r\n[Other]\r\nKeep=1\r\n");
  QTest::newRow("empty file") << QByteArray("") << "" << QByteArray("[ZurAvozodoz]\r\nOutPath=\r\n");
  // A missing file and an empty one both show an empty box and end as the same bytes.
  QTest::newRow("no file") << QByteArray("<none>") << "" << QByteArray("[ZurAvozodoz]\r\nOutPath=\r\n");
}

void OutPathTest::confirmWithoutPickingWritesWhatWasRead() {
  QFETCH(QByteArray, before);
  QFETCH(QString, shown);
  QFETCH(QByteArray, after);
  ProgramFolder program;
  if (before != "<none>") WriteFileBytes(program.config, before.toStdString());
  // A QPointer, because the click below ends the dialog's life and the test still asks about it.
  QPointer<TF_OutPath> dialog = OpenDialog();
  QCOMPARE(dialog->Edi_outpath->text(), shown);
  dialog->Button1->click();
  QVERIFY(F_OutPath == nullptr);
  QVERIFY(Gone(dialog));
  QCOMPARE(B(ReadFile(program.config).value_or("<none>")), after);
  QVERIFY(program.errors.isEmpty());
}

void OutPathTest::pickedFolderIsStoredWithTrailingSeparator_data() {
  QTest::addColumn<QString>("chosen");  // under the temporary folder, or "<root>"
  QTest::addColumn<QString>("shown");
  // The picker's answer has no separator at its end; the box must show it with exactly one.
  QTest::newRow("folder") << "photos/small" << "photos/small/";
  QTest::newRow("chinese") << "照片/小 图" << "照片/小 图/";
  // "/" on Linux, the system drive's "C:\" on Windows: one separator only.
  QTest::newRow("root") << "<root>" << "<root>";
}

void OutPathTest::pickedFolderIsStoredWithTrailingSeparator() {
  QFETCH(QString, chosen);
  QFETCH(QString, shown);
  ProgramFolder program;
  const QString base = DisplayText(program.temp.path()) + QLatin1Char('/');
  if (chosen == QLatin1String("<root>")) {
    // The root already ends in its separator, so the text must come back unchanged, not with a
    // second one.
    chosen = shown = Native(QDir::rootPath());
  } else {
    // Converted after joining, because base and the row's text are put together with "/" on every
    // platform.
    chosen = Native(base + chosen);
    shown = Native(base + shown);
    std::filesystem::create_directories(PathFromDisplay(chosen));
  }
  // The old value differs from every pick, so the checks can tell stored from not stored.
  WriteFileBytes(program.config, ConfigText("/data/out/"));
  program.pickerAnswer = chosen;

  QPointer<TF_OutPath> dialog = OpenDialog();
  dialog->Button3->click();
  // Comparing the whole list also proves that the picker was asked just once.
  QCOMPARE(program.pickerTexts, QStringList{QStringLiteral("我选择的方向")});
  QCOMPARE(dialog->Edi_outpath->text(), shown);
  QCOMPARE(ReadFile(program.config), ConfigText("/data/out/"));  // nothing stored yet

  dialog->Button1->click();
  QVERIFY(Gone(dialog));
  // Only the confirm moves the picked folder into the file, with the separator that the box
  // showed.
  QCOMPARE(ReadFile(program.config), std::optional<std::string>(StoredConfig(shown)));
}

// Both ways out without confirming must behave alike: the cancel button and the window's close
// request.
void OutPathTest::leavingWithoutConfirmWritesNothing_data() {
  QTest::addColumn<bool>("closeBox");
  QTest::newRow("取消") << false;
  QTest::newRow("close box") << true;
}

void OutPathTest::leavingWithoutConfirmWritesNothing() {
  QFETCH(bool, closeBox);
  ProgramFolder program;
  // CR-less last line and odd spacing: any rewrite would show.
  const std::string original = "[ZurAvozodoz]\r\nOutPath = /data/out/\r\nCompressPre=75\n[Other]\r\nKeep=1";
  WriteFileBytes(program.config, original);
  // The time can reveal a rewrite with identical bytes, which comparing the contents would miss.
  const auto stamp = std::filesystem::last_write_time(program.config);
  program.pickerAnswer = DisplayText(program.temp.Sub("picked"));

  QPointer<TF_OutPath> dialog = OpenDialog();
  dialog->Button3->click();
  // Makes sure there is a changed text to discard; without it the test could pass because the pick
  // never arrived.
  QVERIFY(dialog->Edi_outpath->text().endsWith(Native(QStringLiteral("/picked/"))));
  if (closeBox)
    CloseBox(dialog);
  else
    dialog->Button2->click();
  QVERIFY(F_OutPath == nullptr);
  QVERIFY(Gone(dialog));
  QCOMPARE(ReadFile(program.config), std::optional<std::string>(original));
  QCOMPARE(std::filesystem::last_write_time(program.config), stamp);
}

void OutPathTest::refusedWriteShowsTheErrorAndKeepsTheDialog() {
  ProgramFolder program;
  const std::filesystem::path config = program.MakeUnwritable();
  TF_OutPath* dialog = OpenDialog();
  QCOMPARE(dialog->Edi_outpath->text(), QString());

  // A cancelled picker leaves the text alone.
  dialog->Edi_outpath->setText(QStringLiteral("/before/"));
  // No pickerAnswer has been set yet, and that stands for the cancel. The count below shows that
  // the picker was really asked.
  dialog->Button3->click();
  QCOMPARE(program.pickerTexts.size(), 1);
  QCOMPARE(dialog->Edi_outpath->text(), QStringLiteral("/before/"));

  program.pickerAnswer = DisplayText(program.temp.Sub("picked"));
  dialog->Button3->click();
  // The picked path has no separator at its end, so the expected text adds one.
  const QString picked = program.pickerAnswer + QDir::separator();
  QCOMPARE(dialog->Edi_outpath->text(), picked);

  dialog->Button1->click();
  // One message, naming the file that could not be written.
  QCOMPARE(program.errors, QStringList{QStringLiteral("Unable to write to ") + DisplayText(config) + QLatin1Char('.')});
  QVERIFY(dialog->isVisible());
  QCOMPARE(F_OutPath, dialog);
  // The pick survives the failure, so the user can confirm again without choosing the folder anew.
  QCOMPARE(dialog->Edi_outpath->text(), picked);
  QVERIFY(!std::filesystem::exists(config));
}

// Stored as it is, the name would become two lines, and the next batch
// would write into the folder that the first one names.
void OutPathTest::nameWithALineBreakIsRefusedOnConfirm() {
  ProgramFolder program;
  const std::filesystem::path folder = program.temp.path() / "out\nx";
  // With an error_code the call reports a refused name by returning false instead of throwing, so
  // such a system skips the test.
  std::error_code ec;
  if (!std::filesystem::create_directory(folder, ec)) QSKIP("this system has no names with a line break");
  WriteFileBytes(program.config, ConfigText("/data/out/"));
  program.pickerAnswer = DisplayText(folder);

  TF_OutPath* dialog = OpenDialog();
  dialog->Button3->click();
  // Appending an empty name to a path adds only the trailing separator. The pick itself is
  // accepted, line break included; the refusal comes with the confirm.
  QCOMPARE(dialog->Edi_outpath->text(), DisplayText(folder / ""));
  dialog->Button1->click();
  QCOMPARE(program.errors, QStringList{QStringLiteral("Cannot store the value of OutPath in ") +
                                       DisplayText(program.config) + ": it holds a line break."});
  QVERIFY(dialog->isVisible());
  // The refusal comes before anything is written: the old folder is still stored in full.
  QCOMPARE(ReadFile(program.config), ConfigText("/data/out/"));
}

// Windows keeps Config.ini in the ANSI code page: a Korean folder on a
// Chinese system would be stored as "…\??\" and name no folder. The
// batch dialog takes such a folder for its batch (its own test).
void OutPathTest::nameOutsideTheCodePageIsRefusedWhenPicked() {
  if (QSysInfo::productType() != QLatin1String("windows")) QSKIP("every name is stored as its own bytes here");
  ProgramFolder program;
  WriteFileBytes(program.config, ConfigText("/data/out/"));
  program.pickerAnswer = DisplayText(program.temp.Sub("사진"));

  TF_OutPath* dialog = OpenDialog();
  // Remembered to show that a refused pick leaves the box as it was.
  const QString before = dialog->Edi_outpath->text();
  dialog->Button3->click();
  // Unlike a line break, this name is refused at once, before any confirm.
  QCOMPARE(program.errors.size(), 1);
  QVERIFY2(program.errors[0].startsWith(QStringLiteral("无法保存输出目录“") + program.pickerAnswer),
           qPrintable(program.errors[0]));
  QVERIFY(program.errors[0].contains(QStringLiteral("请选择其他文件夹")));
  QCOMPARE(dialog->Edi_outpath->text(), before);
  // The box still holds the old folder, so confirming after the refusal writes that one back.
  dialog->Button1->click();
  QCOMPARE(ReadFile(program.config), ConfigText("/data/out/"));
}

void OutPathTest::eachOpeningIsAFreshDialogReadingTheFile() {
  ProgramFolder program;
  WriteFileBytes(program.config, ConfigText("/first/"));
  program.pickerAnswer = DisplayText(program.temp.Sub("picked"));

  // The main window's command: create when empty, then exec(), which
  // returns after the dialog has closed and freed itself.
  auto command = [](const std::function<void(TF_OutPath*)>& inside) {
    QPointer<TF_OutPath> seen;
    QString shown;
    // Queued before exec(), which blocks. The zero timer fires in exec()'s own event loop, when
    // F_OutPath is already set and the locals captured by reference are still alive.
    QTimer::singleShot(0, [&] {
      seen = F_OutPath;
      // Read before the callback, which may close the dialog.
      shown = F_OutPath->Edi_outpath->text();
      inside(F_OutPath);
    });
    if (!F_OutPath) F_OutPath = new TF_OutPath;
    // A local copy, because closing clears F_OutPath while exec() is still running.
    TF_OutPath* dialog = F_OutPath;
    dialog->exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // Returned in place of a folder, so that a dialog that outlives its close fails every
    // comparison below.
    if (!seen.isNull() || F_OutPath != nullptr) return QStringLiteral("<still alive>");
    return shown;
  };

  // A pick that is cancelled is forgotten by the next opening.
  QCOMPARE(command([](TF_OutPath* d) {
             d->Button3->click();
             d->Button2->click();
           }),
           QStringLiteral("/first/"));
  QCOMPARE(command([](TF_OutPath* d) { CloseBox(d); }), QStringLiteral("/first/"));

  // Changed between two openings: a text remembered from the last dialog would still be "/first/".
  WriteFileBytes(program.config, ConfigText("/changed/"));
  QCOMPARE(command([](TF_OutPath* d) {
             d->Button3->click();
             d->Button1->click();
           }),
           QStringLiteral("/changed/"));
  // Shows the folder that the previous command confirmed, so the value has made the full trip
  // through the file.
  QCOMPARE(command([](TF_OutPath* d) { d->Button2->click(); }), program.pickerAnswer + QDir::separator());
}

// Supplies main() with the QApplication that widgets need. The moc include has to follow because
// the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(OutPathTest)
#include "OutPathTest.moc"

// The About dialog as a real widget: layout, banner, the disabled panels and
// the home page link.
// Mouse input goes the window system's way (enter and leave included).
#define QTEST_QPA_MOUSE_HANDLING
#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "DialogsPlatform.h"
#include "DialogsTestSupport.h"
#include "ProgramInfo.h"
#include "dialogs/U_About.h"

using namespace dialogs_test;

namespace {

TF_About* OpenDialog() {
  if (!F_About) F_About = new TF_About;
  F_About->show();
  return F_About;
}

bool Near(QColor a, QColor b) {
  return qAbs(a.red() - b.red()) <= 3 && qAbs(a.green() - b.green()) <= 3 && qAbs(a.blue() - b.blue()) <= 3;
}

}  // namespace

class AboutTest : public QObject {
  Q_OBJECT
 private slots:
  void cleanup();
  void controls();
  void bannerIsStretchedOverTheBand();
  void bannerAndWarningTakeNoInput();
  void linkOpensTheHomePage_data();
  void linkOpensTheHomePage();
  void linkIsBlueAndUnderlined();
  void pointerOverTheLinkShowsTheHand();
  void closingFreesTheDialogAndWritesNothing();
  void escapeDoesNotCloseIt();
};

void AboutTest::cleanup() { FreeDialog(F_About); }

void AboutTest::controls() {
  ProgramFolder program;
  TF_About* dialog = OpenDialog();
  CheckDialogFrame(dialog, QStringLiteral("关于"), QSize(484, 285), Qt::WindowCloseButtonHint,
                   Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint);
  if (QTest::currentTestFailed()) return;

  CheckControls({
      {dialog->Panel1, dialog, {0, 0, 484, 70}, {}},
      {dialog->Image1, dialog->Panel1, {0, 0, 484, 70}, {}},
      {dialog->Bevel1, dialog, {0, 70, 484, 2}, {}},
      {dialog->Panel2, dialog, {0, 74, 484, 116}, {}},
      {dialog->memo, dialog->Panel2, {21, 10, 443, 94}, {}},
      {dialog->Label1, dialog, {36, 210, 156, 12}, QStringLiteral("Zorvik专业数码照片压缩工具")},
      {dialog->Label2, dialog, {36, 234, 42, 12}, QStringLiteral("ver:") + QString::fromUtf8(kProgramVersion)},
      {dialog->Label3, dialog, {36, 258, 156, 12}, dialog->Label3->text()},
      {dialog->Label8, dialog, {214, 257, 30, 12}, QStringLiteral("主页:")},
      {dialog->Label9, dialog, {250, 256, 126, 12}, QString::fromUtf8(kHomePageAddress)},
  });
  if (QTest::currentTestFailed()) return;
  QVERIFY(!dialog->Label3->text().isEmpty());
  QCOMPARE(dialog->Bevel1->frameShape(), QFrame::HLine);
  QCOMPARE(dialog->Panel2->frameShadow(), QFrame::Sunken);

  QVERIFY(dialog->memo->toPlainText().startsWith(QStringLiteral("警告：")));
  QVERIFY(dialog->memo->isReadOnly());
  QCOMPARE(dialog->memo->frameShape(), QFrame::NoFrame);
  // Button face behind ordinary text, disabled or not; all of it visible.
  const QPalette face = dialog->memo->palette();
  QCOMPARE(face.color(QPalette::Disabled, QPalette::Base), face.color(QPalette::Active, QPalette::Button));
  QCOMPARE(face.color(QPalette::Disabled, QPalette::Text), face.color(QPalette::Active, QPalette::Text));
  QCOMPARE(dialog->memo->verticalScrollBar()->maximum(), 0);

  const QFont link = dialog->Label9->font();
  QVERIFY(link.underline());
  QCOMPARE(link.pixelSize(), 12);
  QCOMPARE(dialog->Label9->palette().color(QPalette::WindowText), QColor(Qt::blue));
}

void AboutTest::bannerIsStretchedOverTheBand() {
  ProgramFolder program;
  TF_About* dialog = OpenDialog();
  const QImage picture = dialog->Image1->Picture();
  QCOMPARE(picture.size(), QSize(468, 70));
  // Painted over all 484 pixels of the band, in its own colours although
  // the panel is disabled.
  const QImage shown = dialog->Image1->grab().toImage();
  QCOMPARE(shown.size(), QSize(484, 70));
  QVERIFY(Near(shown.pixelColor(0, 60), picture.pixelColor(0, 60)));
  QVERIFY(Near(shown.pixelColor(483, 60), picture.pixelColor(467, 60)));
  QVERIFY(Near(shown.pixelColor(242, 5), picture.pixelColor(234, 5)));
}

void AboutTest::bannerAndWarningTakeNoInput() {
  ProgramFolder program;
  TF_About* dialog = OpenDialog();
  QVERIFY(QTest::qWaitForWindowActive(dialog));
  QVERIFY(!dialog->Panel1->isEnabled() && !dialog->Panel2->isEnabled());
  QVERIFY(!dialog->memo->isEnabled());

  QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->Image1->geometry().center());
  QTest::mouseClick(dialog->memo->viewport(), Qt::LeftButton, {}, QPoint(30, 10));
  QTest::mouseDClick(dialog->memo->viewport(), Qt::LeftButton, {}, QPoint(30, 10));
  QVERIFY(!dialog->memo->hasFocus());
  QVERIFY(!dialog->memo->textCursor().hasSelection());
  QTest::keyClick(dialog, Qt::Key_A, Qt::ControlModifier);
  QVERIFY(!dialog->memo->textCursor().hasSelection());
  QVERIFY(program.opened.isEmpty());
  QVERIFY(dialog->isVisible());
}

// The address is the build's own: whatever a settings file says, the link
// shows and opens it, so a file that came with a zip cannot make the click
// run a program.
void AboutTest::linkOpensTheHomePage_data() {
  QTest::addColumn<QString>("config");  // "<none>": no file
  const QString program = dialogs_test::ALocalProgram();
  QTest::newRow("no file") << "<none>";
  QTest::newRow("no key") << "[ZurAvozodoz]\r\nOutPath=/out/\r\n";
  QTest::newRow("a local program") << "[ZurAvozodoz]\r\nOutPath=/out/\r\nHomePage=" + program + "\r\n";
  QTest::newRow("lower-case key") << "[zuravozodoz]\r\nhomepage = file://" + program + "\r\n";
}

void AboutTest::linkOpensTheHomePage() {
  QFETCH(QString, config);
  const QString address = QString::fromUtf8(kHomePageAddress);
  ProgramFolder program;
  if (config != QStringLiteral("<none>")) WriteFileBytes(program.config, config.toStdString());
  TF_About* dialog = OpenDialog();
  QCOMPARE(dialog->Label9->text(), address);

  QTest::mouseClick(dialog->Label9, Qt::LeftButton, {}, QPoint(5, 5));
  QCOMPARE(program.opened, QList<QUrl>{QUrl(address)});
  QVERIFY(dialog->isVisible());
  QCOMPARE(F_About, dialog);

  // A press that is released off the link, or another button, opens nothing.
  QTest::mousePress(dialog->Label9, Qt::LeftButton, {}, QPoint(5, 5));
  QTest::mouseRelease(dialog->Label9, Qt::LeftButton, {}, QPoint(5, -20));
  QTest::mouseClick(dialog->Label9, Qt::RightButton, {}, QPoint(5, 5));
  QCOMPARE(program.opened.size(), 1);
}

// Blue text with an underline that the label really paints: a row below the
// glyphs that is blue across the whole address.
void AboutTest::linkIsBlueAndUnderlined() {
  ProgramFolder program;
  TF_About* dialog = OpenDialog();
  QVERIFY(QTest::qWaitForWindowExposed(dialog));
  const QImage shown = dialog->Label9->grab().toImage();
  const int textWidth = QFontMetrics(dialog->Label9->font()).horizontalAdvance(dialog->Label9->text());
  int widest = 0;
  for (int y = 0; y < shown.height(); ++y) {
    int blue = 0;
    for (int x = 0; x < qMin(textWidth, shown.width()); ++x) {
      const QColor c = shown.pixelColor(x, y);
      blue += c.blue() > 150 && c.red() < 110 && c.green() < 110;
    }
    widest = qMax(widest, blue);
  }
  QVERIFY2(widest >= textWidth * 9 / 10, qPrintable(QStringLiteral("%1 of %2").arg(widest).arg(textWidth)));
}

void AboutTest::pointerOverTheLinkShowsTheHand() {
  ProgramFolder program;
  TF_About* dialog = OpenDialog();
  QVERIFY(QTest::qWaitForWindowExposed(dialog));
  // What the window system is told to show over the dialog.
  auto shown = [dialog] { return dialog->windowHandle()->cursor().shape(); };
  QTest::mouseMove(dialog, QPoint(300, 230));
  QCOMPARE(shown(), Qt::ArrowCursor);

  QTest::mouseMove(dialog, dialog->Label9->geometry().center());
  QTRY_COMPARE(shown(), Qt::PointingHandCursor);
  QCOMPARE(dialog->cursor().shape(), Qt::PointingHandCursor);
  // The label itself keeps no cursor: it shows the dialog's.
  QVERIFY(!dialog->Label9->testAttribute(Qt::WA_SetCursor));

  // Off the link onto the dialog, and onto the disabled warning.
  for (const QPoint elsewhere : {QPoint(300, 230), QPoint(100, 150)}) {
    QTest::mouseMove(dialog, dialog->Label9->geometry().center());
    QTRY_COMPARE(shown(), Qt::PointingHandCursor);
    QTest::mouseMove(dialog, elsewhere);
    QTRY_COMPARE(shown(), Qt::ArrowCursor);
    QCOMPARE(dialog->cursor().shape(), Qt::ArrowCursor);
  }
}

void AboutTest::closingFreesTheDialogAndWritesNothing() {
  ProgramFolder program;
  const std::string original = "[ZurAvozodoz]\r\nOutPath=/out/\r\nHomePage=https://a.example/\n";
  WriteFileBytes(program.config, original);

  // The main window's command, with the close box used inside exec().
  auto command = [] {
    QPointer<TF_About> seen;
    QTimer::singleShot(0, [&] {
      seen = F_About;
      F_About->Label9->Click();
      F_About->windowHandle()->close();
    });
    if (!F_About) F_About = new TF_About;
    TF_About* dialog = F_About;
    dialog->exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return seen.isNull() && F_About == nullptr;
  };
  QVERIFY(command());
  QCOMPARE(ReadFile(program.config), std::optional<std::string>(original));

  // The next opening is a new dialog; without a file none is made.
  std::filesystem::remove(program.config);
  QVERIFY(command());
  QVERIFY(!std::filesystem::exists(program.config));
  const QUrl home(QString::fromUtf8(kHomePageAddress));
  QCOMPARE(program.opened, (QList<QUrl>{home, home}));
}

void AboutTest::escapeDoesNotCloseIt() {
  ProgramFolder program;
  // Inside exec(), as the main window shows it: only the close box ends it.
  bool openAfterEscape = false;
  QTimer::singleShot(0, [&] {
    QTest::keyClick(F_About, Qt::Key_Escape);
    QTest::keyClick(F_About->Label9, Qt::Key_Escape);
    QCoreApplication::processEvents();
    openAfterEscape = F_About && F_About->isVisible();
    if (F_About) F_About->windowHandle()->close();
  });
  F_About = new TF_About;
  TF_About* dialog = F_About;
  dialog->exec();
  QVERIFY(openAfterEscape);
  QVERIFY(F_About == nullptr);
}

QTEST_MAIN(AboutTest)
#include "AboutTest.moc"

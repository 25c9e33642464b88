// The look every window shares: the face chosen for "宋体" and the default
// error box's width.
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include "ui/ErrorBox.h"
#include "ui/Fonts.h"

// Runs the font choice on made-up family lists first, then on the fonts this machine really has,
// and finally shows real error boxes. The data rows need no particular font installed, while
// songTiFontUsesTheChosenFace fails on a machine that offers none of the accepted faces. The tests
// share no state, so they can run singly.
class LookTest : public QObject {
  Q_OBJECT

 private slots:
  void songTiFamilyFromWhatIsInstalled_data() {
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QString>("chosen");
    const QString wqy = QStringLiteral("WenQuanYi Micro Hei");
    QTest::newRow("Windows") << QStringList{"Arial", "SimSun", "AR PL UMing CN", wqy} << "SimSun";
    QTest::newRow("localized name") << QStringList{"宋体", wqy} << "宋体";
    // The expected face comes last here, so the result must follow a fixed preference and not the
    // order of the installed list.
    QTest::newRow("Debian with uming") << QStringList{"DejaVu Sans", wqy, "AR PL UMing TW", "AR PL UMing CN"}
                                       << "AR PL UMing CN";
    QTest::newRow("only the TW face") << QStringList{wqy, "AR PL UMing TW"} << "AR PL UMing TW";
    // The match ignores case, and the result has the preferred spelling, not the installed one.
    QTest::newRow("letter case") << QStringList{"ar pl uming cn"} << "AR PL UMing CN";
    QTest::newRow("sans only") << QStringList{"DejaVu Sans", wqy} << wqy;
    QTest::newRow("none") << QStringList{"DejaVu Sans"} << QString();
  }
  void songTiFamilyFromWhatIsInstalled() {
    QFETCH(QStringList, installed);
    QFETCH(QString, chosen);
    QCOMPARE(SongTiFamily(installed), chosen);
  }

  // The font the windows get resolves to the chosen face of this machine.
  void songTiFontUsesTheChosenFace() {
    const QString chosen = SongTiFamily(QFontDatabase::families());
    QVERIFY2(!chosen.isEmpty(), "no Song face and no WenQuanYi installed (scripts/deps.sh)");
    const QFont font = SongTiFont();
    QCOMPARE(font.pixelSize(), 12);
    QCOMPARE(font.families().front(), chosen);
    // QFontInfo tells which font was really matched, where families() only repeats the request.
    // Both sides are lower-cased because the chosen spelling may differ from the installed one.
    QCOMPARE(QFontInfo(font).family().toLower(), chosen.toLower());
  }

  void errorBoxIsWideEnoughForItsCaption() {
    QCOMPARE(BoxWidthForCaption(150), 150 + kTitleBarDecorations);
    // A negative caption width counts as 0, leaving just the decorations.
    QCOMPARE(BoxWidthForCaption(-1), kTitleBarDecorations);
    for (const QString& message : {QStringLiteral("x"), QStringLiteral("JPEG error #42")}) {
      // With no parent, the box is freed by the unique_ptr at the end of each round.
      std::unique_ptr<QMessageBox> box(MakeErrorBox(nullptr, message));
      box->show();
      QVERIFY(QTest::qWaitForWindowExposed(box.get()));
      QCOMPARE(box->windowTitle(), QStringLiteral("专业数码照片压缩工具"));
      QCOMPARE(box->icon(), QMessageBox::Critical);
      QCOMPARE(box->buttons().size(), 1);
      QCOMPARE(box->standardButtons(), QMessageBox::Ok);
      QCOMPARE(box->text(), ErrorBoxText(message));
      // The caption is measured in the title bar's font, not the box's own.
      const int caption = QFontMetrics(TitleBarFont()).horizontalAdvance(box->windowTitle());
      QVERIFY2(box->width() >= BoxWidthForCaption(caption), qPrintable(QString::number(box->width())));
    }
  }
};

QTEST_MAIN(LookTest)
#include "LookTest.moc"

// Start-up as main does it: Qt's own texts in Chinese, found beside the
// executable or in Qt's folder, and every window's caption exactly as the
// program sets it, with nothing appended by the platform.
#include <QDialog>
#include <QFile>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>
#include <QtTest>

#include "QtTestSupport.h"
#include "app/AppStart.h"
#include "app/U_ZURAvozodoz.h"
#include "batch/U_Compress.h"
#include "dialogs/U_About.h"
#include "dialogs/U_OutPath.h"

namespace {

QString OkButtonText() {
  QMessageBox box;
  box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
  return box.button(QMessageBox::Ok)->text() + QLatin1Char('|') + box.button(QMessageBox::Cancel)->text();
}

// Shows the widget and checks its caption as Qt and as the platform window see it.
void CheckCaption(QWidget& window, const QString& caption) {
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QCOMPARE(window.windowTitle(), caption);
  QVERIFY(window.windowHandle());
  QCOMPARE(window.windowHandle()->title(), caption);
}

}  // namespace

class StartTest : public QObject {
  Q_OBJECT

 private slots:
  void translationFolders() {
    const QStringList folders = QtTranslationFolders(QStringLiteral("/opt/zur"));
    QCOMPARE(folders, (QStringList{QStringLiteral("/opt/zur/translations"),
                                   QLibraryInfo::path(QLibraryInfo::TranslationsPath)}));
  }

  // Beside the executable first; a folder without the file is passed over;
  // none at all leaves Qt's English.
  void qtTextsInChinese() {
    zur_test::TempFolder temp;
    const QString exe = QDir::fromNativeSeparators(DisplayText(temp.Sub("exe")));
    const QString shipped = exe + QStringLiteral("/translations");
    QVERIFY(QDir().mkpath(shipped));
#ifdef ZUR_QT_TRANSLATIONS
    // Qt for Windows is built without its translations: the build machine's.
    const QString system = QStringLiteral(ZUR_QT_TRANSLATIONS);
#else
    const QString system = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
#endif
    QVERIFY2(QFile::copy(system + QStringLiteral("/qtbase_zh_CN.qm"), shipped + QStringLiteral("/qtbase_zh_CN.qm")),
             "qt6-translations-l10n is not installed");

    QCOMPARE(OkButtonText(), QStringLiteral("OK|Cancel"));
    const QString missing = QDir::fromNativeSeparators(DisplayText(temp.Sub("none")));
    QCOMPARE(InstallQtTranslation(*qApp, {missing}), nullptr);
    QCOMPARE(OkButtonText(), QStringLiteral("OK|Cancel"));

    for (const QStringList& folders : {QtTranslationFolders(exe), QStringList{missing, system}}) {
      QTranslator* translator = InstallQtTranslation(*qApp, folders);
      QVERIFY(translator);
      QCOMPARE(translator->filePath(), (folders.front() == missing ? system : shipped) + "/qtbase_zh_CN.qm");
      QCOMPARE(OkButtonText(), QStringLiteral("确定|取消"));
      QCoreApplication::removeTranslator(translator);
      delete translator;
    }
  }

  void captionsAreExact() {
    zur_test::ProgramFolder program;
    SetDesktopFolderForTests(program.temp.path());  // the tree's desktop
    StartApplication(*qApp);
    // Qt's X11 windows append an explicitly set display name to every
    // caption; the default (the application name) is never appended.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QCoreApplication::applicationName());

    TF_ZURAvozodoz window;
    CheckCaption(window, QStringLiteral("Zorvik专业数码照片压缩工具"));
    QCOMPARE(window.windowIconText(), QStringLiteral("专业数码照片压缩工具"));

    const auto dialogCaption = [](QDialog* dialog, const QString& caption) {
      CheckCaption(*dialog, caption);
      dialog->close();
    };
    dialogCaption(new TF_Compress, QStringLiteral("压缩图片"));
    dialogCaption(new TF_OutPath, QStringLiteral("输出目录"));
    dialogCaption(new TF_About, QStringLiteral("关于"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    SetDesktopFolderForTests({});
    QVERIFY2(program.errors.isEmpty(), qPrintable(program.errors.join('|')));
  }
};

QTEST_MAIN(StartTest)
#include "StartTest.moc"

// PickFolder's entry and result rules and the output folder field of the
// two dialogs with its trailing-separator rule, around a stand-in for the
// system's browser.
#include <stdexcept>
#include <QLineEdit>
#include <QtTest>

#include "QtTestSupport.h"
#include "ui/Desktop.h"
#include "ui/DialogSetup.h"

namespace fs = std::filesystem;
using zur_test::QtTempFolder;

class PickFolderRulesTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { ClearDesktopHooksForTests(); }

  void missingFolderIsEmptiedOnEntry() {
    QtTempFolder t;
    SetFolderPickerHookForTests([](const QString&) { return fs::path(); });
    fs::path missing = t.File("gone");
    QVERIFY(!PickFolder(nullptr, "t", "桌面", missing));
    QCOMPARE(missing, fs::path());
    fs::path existing = t.path();
    QVERIFY(!PickFolder(nullptr, "t", "桌面", existing));
    QCOMPARE(existing, t.path());
    // A stand-in's answer goes through the same result rules.
    t.Mkdir("a");
    SetFolderPickerHookForTests([&](const QString&) { return t.path() / "a" / ""; });
    QVERIFY(PickFolder(nullptr, "t", "桌面", existing));
    QCOMPARE(existing, t.File("a"));
    SetFolderPickerHookForTests([&](const QString&) { return t.File("none"); });
    QVERIFY(!PickFolder(nullptr, "t", "桌面", existing));
    QCOMPARE(existing, t.File("a"));
  }

  // The field's browse: a folder gets one final separator; a root, which
  // has its own, keeps it ("/"; a drive's "C:\" on Windows, never
  // "C:\\"); the box shows what the field holds.
  void outputFolderEndsWithOneSeparator_data() {
    QTest::addColumn<QString>("answer");  // "<root>": the system drive's root or "/"
    QTest::addColumn<QString>("shown");
    QTest::newRow("folder") << "a" << "a/";
    QTest::newRow("folder with its separator") << "a/" << "a/";
    QTest::newRow("chinese") << "输出 目录" << "输出 目录/";
    QTest::newRow("root") << "<root>" << "<root>";
  }
  void outputFolderEndsWithOneSeparator() {
    QFETCH(QString, answer);
    QFETCH(QString, shown);
    QtTempFolder t;
    const QString base = t.text() + '/';
    if (answer == QLatin1String("<root>")) {
      answer = shown = QDir::rootPath();
    } else {
      QVERIFY(QDir().mkpath(base + answer));
      answer = base + answer;
      shown = base + shown;
    }
    QString asked;
    SetFolderPickerHookForTests([&](const QString& text) {
      asked = text;
      return PathFromDisplay(answer);
    });
    QLineEdit box;
    TOutPathField field(&box);
    field.SetFolder("unchanged");
    QVERIFY(field.Browse(nullptr, QStringLiteral("另存为")));
    QCOMPARE(asked, QStringLiteral("另存为"));
    QCOMPARE(DisplayText(field.Folder()), QDir::toNativeSeparators(shown));
    QCOMPARE(box.text(), QDir::toNativeSeparators(shown));
    QVERIFY(box.isReadOnly());

    // Cancelled, or refused by the caller's check: nothing changes.
    SetFolderPickerHookForTests([](const QString&) { return fs::path(); });
    QVERIFY(!field.Browse(nullptr, QStringLiteral("另存为")));
    SetFolderPickerHookForTests([&](const QString&) { return t.path(); });
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, field.Browse(nullptr, QStringLiteral("另存为"), [](const fs::path&) {
      throw std::runtime_error("refused");
    }));
    QCOMPARE(DisplayText(field.Folder()), QDir::toNativeSeparators(shown));
    QCOMPARE(box.text(), QDir::toNativeSeparators(shown));
  }
};

QTEST_MAIN(PickFolderRulesTest)
#include "PickFolderRulesTest.moc"

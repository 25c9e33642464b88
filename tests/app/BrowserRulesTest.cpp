// The browser's rules without the window: the name filter and the photo list
// model over a real folder (fill, cells, rename).
#include <QDir>
#include <QtTest>

#include "QtTestSupport.h"
#include "app/PhotoList.h"
#include "app/ShellFolder.h"
#include "app/U_ZURAvozodoz.h"
#include "ui/Desktop.h"
#include "ui/ErrorBox.h"
#include "ui/PathDisplay.h"
#include "ui/UiCommon.h"

using zur_test::QtTempFolder;

class BrowserRulesTest : public QObject {
  Q_OBJECT

  QStringList boxes_;

  // The model's own columns, also where the platform's shell has columns
  // for the folder (Windows; ShellListTest checks those).
  static std::unique_ptr<ShellFolderView> NoShellView(const std::filesystem::path&) { return nullptr; }

  static QStringList Names(const TPhotoListModel& model) {
    QStringList names;
    for (int r = 0; r < model.rowCount(); ++r) names << model.Row(r).name;
    return names;
  }

 private slots:
  void init() {
    boxes_.clear();
    SetErrorBoxHookForTests([this](const QString& text) { boxes_ << text; });
  }
  void cleanup() { SetErrorBoxHookForTests(nullptr); }

  void extensionAndStatusTexts() {
    QCOMPARE(NameExtension("a.b.jpeg"), QString(".jpeg"));
    QCOMPARE(NameExtension("noext"), QString());
    QCOMPARE(NameExtension("dir.x/file"), QString());
    QCOMPARE(SelectionStatusText(3), QStringLiteral("选定 3 个图片,按住[Shift]或[Ctrl]键进行多选。"));
    QCOMPARE(SelectionStatusText(20), QStringLiteral("选定 20 个图片,按住[Shift]或[Ctrl]键进行多选。"));
  }

  void fillFiltersAndSorts() {
    QtTempFolder t;
    for (const char* name : {"a.jpg", "b.JPEG", "c.png", "d.jpe", ".g.jpg", "IMG_10.jpg", "IMG_2.jpg", "x.jpg.lnk"})
      t.Write(name, "12345");
    t.Mkdir("e");
    t.Mkdir("f.jpg");
    t.Mkdir("zz.JPG");
    TPhotoListModel model(nullptr, &NoShellView);
    // Every non-hidden entry is offered, also those filtered out.
    QCOMPARE(model.Fill(t.path()), 10);
    QCOMPARE(Names(model), (QStringList{"f.jpg", "zz.JPG", "a.jpg", "b.JPEG", "IMG_2.jpg", "IMG_10.jpg"}));
    QCOMPARE(model.PathOf(2), t.File("a.jpg"));

    // Cells of a file row and of a folder row.
    const auto cell = [&](int row, int col, int role = Qt::DisplayRole) { return model.data(model.index(row, col), role); };
    QCOMPARE(cell(2, TPhotoListModel::kSize).toString(), QString("5"));
    QCOMPARE(cell(2, TPhotoListModel::kType).toString(), QString("jpg"));
    QCOMPARE(cell(2, TPhotoListModel::kSize, Qt::TextAlignmentRole).toInt(), int(Qt::AlignRight | Qt::AlignVCenter));
    QCOMPARE(cell(0, TPhotoListModel::kSize).toString(), QString());
    QVERIFY(!cell(2, TPhotoListModel::kModified).toString().isEmpty());
    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Name"));
    QCOMPARE(model.headerData(3, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Modified"));
    QVERIFY(model.flags(model.index(2, 0)) & Qt::ItemIsEditable);
    QVERIFY(!(model.flags(model.index(2, 1)) & Qt::ItemIsEditable));
  }

  void fillUnreadableOrEmpty() {
    QtTempFolder t;
    TPhotoListModel model(nullptr, &NoShellView);
    QCOMPARE(model.Fill(t.path()), 0);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.Fill(t.File("missing")), 0);
    t.Write("plain.jpg");
    QCOMPARE(model.Fill(t.File("plain.jpg")), 0);  // a file, not a folder
    t.Write(".hidden.jpg");
    QCOMPARE(model.Fill(t.path()), 1);  // plain.jpg only
    // A virtual node (Windows' computer) has no folder: nothing, not the
    // current folder's photos.
    QVERIFY(QDir::setCurrent(t.text()));
    QCOMPARE(model.Fill(std::filesystem::path()), 0);
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(model.columnCount(), 1);
    QCOMPARE(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QString("Name"));
    QVERIFY(QDir::setCurrent(QDir::tempPath()));
  }

  void renameInPlace() {
    QtTempFolder t;
    t.Write("a.jpg", "aa");
    t.Write("b.jpg", "bb");
    TPhotoListModel model(nullptr, &NoShellView);
    model.Fill(t.path());
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

    QVERIFY(model.setData(model.index(0, 0), QStringLiteral("z.txt"), Qt::EditRole));
    // The row keeps its place and follows the file; no refill.
    QCOMPARE(Names(model), (QStringList{"z.txt", "b.jpg"}));
    QCOMPARE(t.Read("z.txt"), QByteArray("aa"));
    QVERIFY(!QFile::exists(t.file("a.jpg")));
    QCOMPARE(model.data(model.index(0, TPhotoListModel::kType), Qt::DisplayRole).toString(), QString("txt"));
    QCOMPARE(changed.count(), 1);
    QVERIFY(boxes_.isEmpty());

    // Refusals: an existing name, and a name that would leave the folder.
    QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("b.jpg"), Qt::EditRole));
    QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("sub/x.jpg"), Qt::EditRole));
    QCOMPARE(boxes_, (QStringList{"Rename to b.jpg failed.", "Rename to sub/x.jpg failed."}));
    QCOMPARE(Names(model), (QStringList{"z.txt", "b.jpg"}));
    QCOMPARE(t.Read("b.jpg"), QByteArray("bb"));

    // An empty name or the same name changes nothing and says nothing.
    QVERIFY(model.setData(model.index(1, 0), QString(), Qt::EditRole));
    QVERIFY(model.setData(model.index(1, 0), QStringLiteral("b.jpg"), Qt::EditRole));
    QCOMPARE(boxes_.size(), 2);
  }

  void renameANameThatIsNoUtf8() {
    QtTempFolder t;
    const std::string gbk = "\xd5\xd5\xc6\xac 01.jpg";
    t.Write("x.jpg", "photo");
    QVERIFY(std::filesystem::exists(t.File("x.jpg")));
    std::filesystem::rename(t.File("x.jpg"), t.path() / gbk);
    TPhotoListModel model(nullptr, &NoShellView);
    model.Fill(t.path());
    QCOMPARE(model.PathOf(0), t.path() / gbk);
    // Committing the text as shown (U+FFFD and all) is no rename.
    QVERIFY(model.setData(model.index(0, 0), model.Row(0).name, Qt::EditRole));
    QVERIFY(std::filesystem::exists(t.path() / gbk));
    // An edit keeps the bytes of what the user left as it was; one whose
    // edited part holds a U+FFFD is refused, the file keeps its name.
    // (Windows names are UTF-16 text: there the name shows as it is.)
    if (model.Row(0).name.contains(QChar::ReplacementCharacter)) {
      const QString shown = model.Row(0).name;
      QVERIFY(model.setData(model.index(0, 0), QString(shown).replace(" 01", " 02"), Qt::EditRole));
      const std::string renamed = "\xd5\xd5\xc6\xac 02.jpg";
      QCOMPARE(zur_test::NamesIn(t.path()), std::vector<std::string>{renamed});
      QCOMPARE(model.PathOf(0), t.path() / renamed);
      QCOMPARE(model.Row(0).name, QString(shown).replace(" 01", " 02"));
      QVERIFY(!model.setData(model.index(0, 0), "a" + QString(QChar::ReplacementCharacter) + "b.jpg", Qt::EditRole));
      QCOMPARE(boxes_.size(), 1);
      QVERIFY2(boxes_[0].startsWith("Cannot rename "), qPrintable(boxes_[0]));
      QCOMPARE(zur_test::NamesIn(t.path()), std::vector<std::string>{renamed});
      boxes_.clear();
      std::filesystem::rename(t.path() / renamed, t.path() / gbk);
      model.Fill(t.path());
    }
    // A typed name is UTF-8; the old bytes name the file to rename.
    QVERIFY(model.setData(model.index(0, 0), QStringLiteral("照片 01.jpg"), Qt::EditRole));
    QCOMPARE(t.Read(QStringLiteral("照片 01.jpg")), QByteArray("photo"));
    QVERIFY(!std::filesystem::exists(t.path() / gbk));
    QCOMPARE(model.PathOf(0), t.File(QStringLiteral("照片 01.jpg")));
    QVERIFY(boxes_.isEmpty());
  }

  // A rename types a display name; an extension the display hides stays.
  void fileNameForTyped_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("result");
    QTest::newRow("extensions shown") << "b.txt" << "a.jpg" << "a.jpg" << "b.txt";
    QTest::newRow("extension hidden") << "b" << "a" << "a.jpg" << "b.jpg";
    QTest::newRow("hidden, typed with one") << "b.png" << "a" << "a.jpg" << "b.png.jpg";
    QTest::newRow("another display name") << "b" << QStringLiteral("相片") << "a.jpg" << "b";
    QTest::newRow("no extension") << "b" << "a" << "a" << "b";
  }
  void fileNameForTyped() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(QString, fileName);
    QFETCH(QString, result);
    QCOMPARE(FileNameForTyped(typed, shown, fileName), result);
  }

  void fileSize() {
    QtTempFolder t;
    t.Write("five", "12345");
    t.Write("empty", "");
    t.Mkdir("folder");
    QCOMPARE(TF_ZURAvozodoz::GetFileSizeBytes(t.File("five")), int64_t(5));
    QCOMPARE(TF_ZURAvozodoz::GetFileSizeBytes(t.File("empty")), int64_t(0));
    QCOMPARE(TF_ZURAvozodoz::GetFileSizeBytes(t.File("missing")), int64_t(0));
    QCOMPARE(TF_ZURAvozodoz::GetFileSizeBytes(t.File("folder")), int64_t(0));
  }
};

QTEST_MAIN(BrowserRulesTest)
#include "BrowserRulesTest.moc"

// The folder tree's, the photo list's and the toolbar's icons at the display scale the test
// runs at (QT_SCALE_FACTOR: CTest runs this binary at 1, 1.5 and 2). An
// icon is drawn crisp when it has a picture of the device size the view
// asks for; one of 16 x 16 pixels only would be blown up at 150 %.
#include <memory>
#include <QStyle>
#include <QtTest>

#include "QtTestSupport.h"
#include "app/U_ZURAvozodoz.h"

using zur_test::DataFile;

namespace {

// The icon of every row the view shows at its first level below root, and
// root's own. Empty when all are crisp; otherwise the first that is not.
QString BlurredIcon(QAbstractItemView* view, const QModelIndex& root) {
  QSize logical = view->iconSize();
  if (!logical.isValid()) {
    const int side = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
    logical = QSize(side, side);
  }
  const double ratio = view->devicePixelRatioF();
  const QSize wanted(qRound(logical.width() * ratio), qRound(logical.height() * ratio));
  QAbstractItemModel* model = view->model();
  QModelIndexList indexes;
  if (root.isValid()) indexes << root;
  for (int row = 0; row < model->rowCount(root); ++row) indexes << model->index(row, 0, root);
  if (indexes.isEmpty()) return QStringLiteral("no rows");
  for (const QModelIndex& index : indexes) {
    const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
    const QString name = index.data(Qt::DisplayRole).toString();
    if (icon.isNull()) return name + QStringLiteral(": no icon");
    const QSize got = icon.pixmap(logical, ratio).size();
    if (got != wanted)
      return QStringLiteral("%1: %2 x %3 device pixels, the view asks for %4 x %5")
          .arg(name)
          .arg(got.width())
          .arg(got.height())
          .arg(wanted.width())
          .arg(wanted.height());
  }
  return QString();
}

}  // namespace

class IconScaleTest : public QObject {
  Q_OBJECT

  zur_test::QtTempFolder home_;

 private slots:
  void initTestCase() {
    QVERIFY(zur_test::UsePrivateHome(home_));
    // The list's two kinds of rows: a photo and a folder that the filter keeps.
    QVERIFY(QFile::copy(DataFile("photo_160x120.jpg"), home_.file("Desktop/desk.jpg")));
    home_.Mkdir(QStringLiteral("Desktop/folder.jpg"));
  }

  void treeAndListIconsMatchTheScale() {
    zur_test::ProgramFolder program;
    TF_ZURAvozodoz w;
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.ListModel()->rowCount(), 2);

    const QModelIndex desktop = w.TreeModel()->index(0, 0);
    const QString tree = BlurredIcon(w.ShellTreeView1, desktop);
    QVERIFY2(tree.isEmpty(), qPrintable(tree));
    const QString list = BlurredIcon(w.ShellListView1, QModelIndex());
    QVERIFY2(list.isEmpty(), qPrintable(list));

    // The toolbar's command icons too.
    const double ratio = w.devicePixelRatioF();
    const QSize logical = w.dxBarManager1Bar2->iconSize();
    for (QAction* command : {w.Btn_Compress, w.dxBarLargeButton2, w.dxBarLargeButton3})
      QCOMPARE(command->icon().pixmap(logical, ratio).size(),
               QSize(qRound(logical.width() * ratio), qRound(logical.height() * ratio)));
  }
};

QTEST_MAIN(IconScaleTest)
#include "IconScaleTest.moc"

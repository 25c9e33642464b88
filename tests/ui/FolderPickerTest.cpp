// The Linux desktop's folder picker as a real widget, run through
// PickFolder. (Windows shows the shell's own browser: ShellBrowserTest.)
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QtTest>

#include "QtTestSupport.h"
#include "ui/Desktop.h"
#include "ui/FolderPickerDialog.h"
#include "ui/PathDisplay.h"

namespace fs = std::filesystem;

using zur_test::QtTempFolder;

namespace {

// PickFolder with the real browser, and `script` run on the browser from
// inside its modal loop.
bool PickWith(const std::function<void(TFolderPickerDialog*)>& script, const QString& text, fs::path& folder,
              QString* caption = nullptr) {
  bool chosen = false;
  // PickFolder blocks in the first callable until the picker closes, so the script has to act from
  // the second one while the modal loop runs. `chosen` is set once PickFolder returns.
  const bool shown = zur_test::RunModal<TFolderPickerDialog>(
      [&] { chosen = PickFolder(nullptr, text, QStringLiteral("桌面"), folder); },
      [&](TFolderPickerDialog* picker) {
        if (caption) *caption = picker->windowTitle();
        script(picker);
      });
  if (!shown) qWarning("the picker did not run cleanly");
  return chosen;
}

// Selects the folder's node as a click would.
void Select(TFolderPickerDialog* picker, const fs::path& folder) {
  // The static_cast checks nothing at run time: Tree must hold a TFolderTreeModel.
  auto* model = static_cast<TFolderTreeModel*>(picker->Tree->model());
  const QModelIndex node = model->IndexForPath(folder);
  // QVERIFY returns from Select only, so a script that called it carries on after a failure here.
  QVERIFY(node.isValid());
  // Must come before visualRect: scrollTo opens the node's parents and brings it into the
  // viewport. Without it the rectangle may be empty or out of view, and the click would miss.
  picker->Tree->scrollTo(node);
  QTest::mouseClick(picker->Tree->viewport(), Qt::LeftButton, {}, picker->Tree->visualRect(node).center());
  // value(0) gives an invalid index when nothing is selected, so a missed click fails the
  // comparison instead of reading past the list.
  QCOMPARE(picker->Tree->selectionModel()->selectedIndexes().value(0), node);
}

}  // namespace

class FolderPickerTest : public QObject {
  Q_OBJECT

  zur_test::QtTempFolder home_;

 private slots:
  void initTestCase() {
    // The private home comes first, so that the Desktop folder made next is the one the tests
    // reach under home_.
    QVERIFY(zur_test::UsePrivateHome(home_));
    QVERIFY(QDir(home_.text()).mkpath("Desktop/photos"));
  }
  // Runs after each test function and each data row, so no hook carries over into the next one.
  void cleanup() { ClearDesktopHooksForTests(); }

  void instructionAboveAFolderTreeAndNothingElse() {
    // Built directly with an empty path and opened with show(), which returns at once, so the
    // checks below need no modal loop.
    TFolderPickerDialog picker(nullptr, QStringLiteral("另存为"), fs::path());
    picker.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    QCOMPARE(picker.windowTitle(), QStringLiteral("浏览文件夹"));
    QCOMPARE(picker.Instruction->text(), QStringLiteral("另存为"));
    QVERIFY(picker.Instruction->geometry().bottom() < picker.Tree->geometry().top());
    // No edit box, no new-folder button, no side bar: the tree and two buttons.
    QVERIFY(picker.findChildren<QLineEdit*>().isEmpty());
    QVERIFY(picker.findChildren<QToolButton*>().isEmpty());
    QStringList buttons;
    for (const QPushButton* button : picker.findChildren<QPushButton*>()) buttons << button->text();
    QCOMPARE(buttons, (QStringList{"确定", "取消"}));
    QCOMPARE(picker.findChildren<QTreeView*>().size(), 1);

    // Rooted at the desktop, expanded, with nothing selected: "确定" waits.
    const QModelIndex root = picker.Tree->model()->index(0, 0);
    QCOMPARE(picker.Tree->model()->rowCount(), 1);
    QCOMPARE(root.data().toString(), QStringLiteral("桌面"));
    QVERIFY(picker.Tree->isExpanded(root));
    QVERIFY(picker.Tree->selectionModel()->selectedIndexes().isEmpty());
    QVERIFY(!picker.OkButton->isEnabled());
    QVERIFY(picker.SelectedFolder().empty());
    QVERIFY(picker.isModal());
  }

  void confirmedFolderComesBackWithoutItsSeparator_data() {
    QTest::addColumn<QString>("folder");  // "<desktop>" for the desktop's subfolder
    QTest::newRow("desktop's folder") << "<desktop>";
    QTest::newRow("root keeps its separator") << "/";
    QTest::newRow("temporary folder") << "<temp>";
  }
  void confirmedFolderComesBackWithoutItsSeparator() {
    QFETCH(QString, folder);
    QtTempFolder t;
    t.Mkdir(QStringLiteral("小 图"));
    // Any other row text, here "/", falls through to the root.
    const fs::path target = folder == "<desktop>" ? home_.path() / "Desktop" / "photos"
                            : folder == "<temp>"  ? t.File(QStringLiteral("小 图"))
                                                  : fs::path("/");
    // Starts empty, so the path compared at the end can come only from the confirmed selection.
    fs::path chosen;
    QString caption;
    QVERIFY(PickWith(
        [&](TFolderPickerDialog* picker) {
          QCOMPARE(picker->Instruction->text(), QStringLiteral("我选择的方向"));
          Select(picker, target);
          QVERIFY(picker->OkButton->isEnabled());
          picker->OkButton->click();
        },
        QStringLiteral("我选择的方向"), chosen, &caption));
    QCOMPARE(caption, QStringLiteral("浏览文件夹"));
    // Paths compare element by element: "/a/b/" has an empty last element and differs from "/a/b",
    // so a separator left at the end fails here.
    QCOMPARE(chosen, target);
  }

  void cancelKeepsTheFolder() {
    QtTempFolder t;
    fs::path folder = t.path();
    QVERIFY(!PickWith(
        [&](TFolderPickerDialog* picker) {
          // Another folder is selected before the cancel, so an unchanged `folder` shows that the
          // selection was dropped.
          Select(picker, home_.path() / "Desktop" / "photos");
          picker->CancelButton->click();
        },
        QStringLiteral("另存为"), folder));
    QCOMPARE(folder, t.path());
  }

  void existingFolderOnEntryIsPreselected() {
    QtTempFolder t;
    t.Mkdir("sub");
    fs::path folder = t.File("sub");
    fs::path seen;
    // The script only records the selection and presses no button, so PickFolder must report that
    // nothing was chosen.
    QVERIFY(!PickWith([&](TFolderPickerDialog* picker) { seen = picker->SelectedFolder(); }, "t", folder));
    QCOMPARE(seen, t.File("sub"));
  }
};

QTEST_MAIN(FolderPickerTest)
#include "FolderPickerTest.moc"

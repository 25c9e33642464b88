// Every window readable in a light and a dark theme (a dark QPalette, as a
// dark desktop theme hands Qt): each text drawn against its background at
// WCAG's 4.5:1 at least, each radio and check indicator against the
// background around it at WCAG's 3:1 for controls, measured in the pixels
// the windows draw under the offscreen platform. Disabled controls are left
// out, as WCAG leaves them. The rules of ui/Contrast too.
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>

#include "ContrastPlatform.h"
#include "QtTestSupport.h"
#include "app/U_ZURAvozodoz.h"
#include "batch/U_Compress.h"
#include "dialogs/U_About.h"
#include "dialogs/U_OutPath.h"
#include "preview/RzTrackBar.h"
#include "preview/U_ScrollBoxFrame.h"
#include "ui/Contrast.h"
#include "ui/ErrorBox.h"

namespace {

// Windows 10's light colours.
QPalette LightPalette() {
  QPalette p(QColor(0xf0, 0xf0, 0xf0), QColor(0xf0, 0xf0, 0xf0));
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(g, QPalette::WindowText, Qt::black);
    p.setColor(g, QPalette::Text, Qt::black);
    p.setColor(g, QPalette::ButtonText, Qt::black);
    p.setColor(g, QPalette::Base, Qt::white);
    p.setColor(g, QPalette::Highlight, QColor(0x00, 0x78, 0xd7));
    p.setColor(g, QPalette::HighlightedText, Qt::white);
  }
  for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, r, QColor(0x6d, 0x6d, 0x6d));
  return p;
}

// Adwaita's dark colours, as Qt's GTK platform theme hands them over.
QPalette DarkPalette() {
  QPalette p(QColor(0x35, 0x35, 0x35), QColor(0x35, 0x35, 0x35));
  const QColor text(0xee, 0xee, 0xec), disabled(0x91, 0x91, 0x90);
  for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive}) {
    p.setColor(g, QPalette::WindowText, text);
    p.setColor(g, QPalette::Text, text);
    p.setColor(g, QPalette::ButtonText, text);
    p.setColor(g, QPalette::Base, QColor(0x2d, 0x2d, 0x2d));
    p.setColor(g, QPalette::AlternateBase, QColor(0x3a, 0x3a, 0x3a));
    p.setColor(g, QPalette::Highlight, QColor(0x15, 0x53, 0x9e));
    p.setColor(g, QPalette::HighlightedText, Qt::white);
    p.setColor(g, QPalette::Link, QColor(0x8a, 0xb4, 0xf8));
    p.setColor(g, QPalette::ToolTipBase, QColor(0x20, 0x20, 0x20));
    p.setColor(g, QPalette::ToolTipText, text);
    p.setColor(g, QPalette::PlaceholderText, disabled);
  }
  for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    p.setColor(QPalette::Disabled, r, disabled);
  p.setColor(QPalette::Disabled, QPalette::Base, QColor(0x35, 0x35, 0x35));
  return p;
}

QImage Grab(QWidget* w) { return w->grab().toImage().convertToFormat(QImage::Format_RGB32); }

// Where drawing the text changed the widget's pixels, the largest contrast
// between a pixel with the text and the same pixel without it.
double TextContrast(QWidget* w, const std::function<void()>& hide, const std::function<void()>& show) {
  const QImage with = Grab(w);
  hide();
  const QImage without = Grab(w);
  show();
  return zur_test::LargestChange(with, without);
}

bool Shown(const QWidget* w) { return w->isVisible() && w->isEnabled() && w->width() > 0 && w->height() > 0; }

}  // namespace

class ContrastTest : public QObject {
  Q_OBJECT
  zur_test::QtTempFolder home_;
  std::unique_ptr<zur_test::ProgramFolder> program_;
  std::map<QString, double> least_;  // the lowest reading of each kind, for the record

  void Record(const QString& window, const QString& what, double ratio, double goal) {
    const QString key = window + ": " + what;
    least_[key] = least_.count(key) ? std::min(least_[key], ratio) : ratio;
    QVERIFY2(ratio >= goal, qPrintable(QStringLiteral("%1 has %2:1, below %3:1").arg(key).arg(ratio, 0, 'f', 2).arg(goal)));
  }

  // Every text and indicator of a shown window and its children.
  void MeasureWindow(const QString& name, QWidget* window) {
    QVERIFY(QTest::qWaitForWindowExposed(window));
    QCoreApplication::processEvents();
    // ZUR_CONTRAST_SHOTS=folder keeps a picture of each window measured.
    if (const QString shots = qEnvironmentVariable("ZUR_CONTRAST_SHOTS"); !shots.isEmpty())
      window->grab().save(QDir(shots).filePath(QString(name).replace(' ', '-') + ".png"));
    for (QWidget* w : window->findChildren<QWidget*>()) {
      // The About box's memo lies in a disabled panel but is meant to be read.
      if (!Shown(w) && !(qobject_cast<QPlainTextEdit*>(w) && w->isVisible())) continue;
      const QString id = QString::fromLatin1(w->metaObject()->className()) + " " +
                         (w->objectName().isEmpty() ? QString() : w->objectName());
      if (auto* label = qobject_cast<QLabel*>(w)) {
        const QString text = label->text();
        if (text.isEmpty()) continue;
        Record(name, id + " \"" + text.left(12) + "\"",
               TextContrast(label, [&] { label->setText(QString()); }, [&] { label->setText(text); }), kTextContrast);
      } else if (auto* button = qobject_cast<QAbstractButton*>(w); button && !qobject_cast<QToolButton*>(w)) {
        const QString text = button->text();
        if (!text.isEmpty())
          Record(name, id + " \"" + text.left(12) + "\"",
                 TextContrast(button, [&] { button->setText(QString()); }, [&] { button->setText(text); }),
                 kTextContrast);
        if (qobject_cast<QRadioButton*>(w) || qobject_cast<QCheckBox*>(w)) MeasureIndicator(name, id, button);
      } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
        const QString title = box->title();
        Record(name, id + " \"" + title + "\"",
               TextContrast(box, [&] { box->setTitle(QString()); }, [&] { box->setTitle(title); }), kTextContrast);
      } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        const QString text = edit->text();
        if (text.isEmpty()) continue;
        edit->deselect();  // focused, it shows its text selected: the theme's pair
        Record(name, id, TextContrast(edit, [&] { edit->setText(QString()); }, [&] { edit->setText(text); }),
               kTextContrast);
      } else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) {
        const QString text = memo->toPlainText();
        Record(name, id,
               TextContrast(memo, [&] { memo->setPlainText(QString()); }, [&] { memo->setPlainText(text); }),
               kTextContrast);
      } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
        for (int i = 0; i < tabs->count(); ++i) {
          const QString text = tabs->tabText(i);
          Record(name, id + " \"" + text + "\"",
                 TextContrast(tabs, [&] { tabs->setTabText(i, QString()); }, [&] { tabs->setTabText(i, text); }),
                 kTextContrast);
        }
      } else if (auto* tool = qobject_cast<QToolButton*>(w); tool && tool->defaultAction()) {
        QAction* action = tool->defaultAction();
        const QString text = action->text();
        if (text.isEmpty()) continue;
        // The icon stays; only the caption under it goes.
        Record(name, id + " \"" + text + "\"",
               TextContrast(tool, [&] { action->setText(QStringLiteral(" ")); }, [&] { action->setText(text); }),
               kTextContrast);
      } else if (auto* bar = qobject_cast<QMenuBar*>(w)) {
        for (QAction* action : bar->actions()) {
          const QString text = action->text();
          Record(name, id + " \"" + text + "\"",
                 TextContrast(bar, [&] { action->setText(QStringLiteral(" ")); }, [&] { action->setText(text); }),
                 kTextContrast);
        }
      } else if (auto* slider = qobject_cast<TRzTrackBar*>(w)) {
        // The scale labels against the slider's background, in their strip.
        // Drawn over its parent's background: grabbed through the parent.
        const QRect at = slider->geometry();
        const QImage strip = slider->parentWidget()
                                 ->grab(QRect(at.topLeft(), QSize(at.width(), slider->LabelStripHeight())))
                                 .toImage()
                                 .convertToFormat(QImage::Format_RGB32);
        Record(name, id + " scale labels", zur_test::TextOnBackground(strip), kTextContrast);
      } else if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
        MeasureItems(name, id, view);
      }
    }
  }

  // The item texts of a view and its header, right of their icons.
  void MeasureItems(const QString& name, const QString& id, QAbstractItemView* view) {
    QAbstractItemModel* model = view->model();
    if (!model) return;
    const QImage shown = Grab(view->viewport());
    const int icon = view->iconSize().isValid() ? view->iconSize().width() : 16;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& parent) {
      for (int r = 0; r < model->rowCount(parent); ++r)
        for (int c = 0; c < model->columnCount(parent); ++c) {
          const QModelIndex index = model->index(r, c, parent);
          QRect rect = view->visualRect(index).intersected(view->viewport()->rect());
          // A lone character such as the root "/" is one thin stroke that
          // anti-aliasing never draws at full strength: it is drawn in the
          // colour of the other items.
          if (rect.isEmpty() || model->data(index).toString().size() < 2) continue;
          if (!model->data(index, Qt::DecorationRole).isNull()) rect.setLeft(rect.left() + icon + 4);
          if (rect.width() < 4) continue;
          const bool selected = view->selectionModel() && view->selectionModel()->isSelected(index);
          // A selection shows the theme's own pair (Highlight and
          // HighlightedText; Fusion lightens the tree's into a gradient):
          // recorded, not held to the goal.
          Record(name, id + (selected ? " selected item" : " item"), zur_test::TextOnBackground(shown.copy(rect)),
                 selected ? 0 : kTextContrast);
          auto* tree = qobject_cast<QTreeView*>(view);
          if (c == 0 && tree && tree->isExpanded(index)) walk(index);
        }
    };
    walk(view->rootIndex());
    if (auto* tree = qobject_cast<QTreeView*>(view); tree && !tree->isHeaderHidden()) MeasureHeader(name, tree->header());
  }

  void MeasureHeader(const QString& name, QHeaderView* header) {
    const QImage shown = Grab(header);
    for (int s = 0; s < header->count(); ++s) {
      const QRect rect(header->sectionViewportPosition(s) + 2, 2, header->sectionSize(s) - 4, header->height() - 4);
      if (rect.width() < 4 || rect.right() > header->width()) continue;
      Record(name, "QHeaderView section", zur_test::TextOnBackground(shown.copy(rect)), kTextContrast);
    }
  }

  // The indicator's outline against the button's background, unchecked and
  // checked.
  void MeasureIndicator(const QString& name, const QString& id, QAbstractButton* button) {
    const bool radio = qobject_cast<QRadioButton*>(button) != nullptr;
    QStyleOptionButton option;
    option.initFrom(button);
    const QRect indicator = button->style()->subElementRect(
        radio ? QStyle::SE_RadioButtonIndicator : QStyle::SE_CheckBoxIndicator, &option, button);
    const bool exclusive = button->autoExclusive();
    const bool checked = button->isChecked();
    button->setAutoExclusive(false);
    for (bool state : {false, true}) {
      button->setChecked(state);
      const QImage image = Grab(button);
      // The background: the pixel just right of the indicator, before the text.
      const QColor background = image.pixelColor(std::min(image.width() - 1, indicator.right() + 2),
                                                 indicator.center().y());
      Record(name, id + (state ? " indicator, checked" : " indicator, unchecked"),
             zur_test::LargestContrast(image.copy(indicator), background), 3.0);
    }
    button->setChecked(checked);
    button->setAutoExclusive(exclusive);
  }

 private slots:
  void initTestCase() {
    UseReadableIndicators();  // as the program's start-up does
    QVERIFY(zur_test::UsePrivateHome(home_));
    home_.Copy("photo_160x120.jpg", "Desktop/a.jpg");
    home_.Copy("photo_640x480.jpg", "Desktop/b.jpg");
    program_ = std::make_unique<zur_test::ProgramFolder>();
  }
  void cleanupTestCase() {
    for (const auto& [what, ratio] : least_) qInfo("%s: %.2f:1", qPrintable(what), ratio);
    program_.reset();
  }

  void contrastRules_data() {
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    QTest::newRow("the same") << QColor(0x35, 0x35, 0x35) << QColor(0x35, 0x35, 0x35) << 1.0;
    QTest::newRow("either order") << QColor(Qt::white) << QColor(0x76, 0x76, 0x76) << 4.54;
    QTest::newRow("blue on white") << QColor(Qt::blue) << QColor(Qt::white) << 8.59;
    QTest::newRow("blue on dark grey") << QColor(Qt::blue) << QColor(0x35, 0x35, 0x35) << 1.43;
  }
  void contrastRules() {
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    QVERIFY2(qAbs(ContrastRatio(a, b) - ratio) < 0.01, qPrintable(QString::number(ContrastRatio(a, b))));
  }

  // A colour that reads stays; one that does not gets lighter on a dark
  // background, darker on a light one, just as far as it must.
  void readableColour_data() {
    QTest::addColumn<QColor>("preferred");
    QTest::addColumn<QColor>("background");
    QTest::addColumn<bool>("kept");
    QTest::newRow("blue on the light face") << QColor(Qt::blue) << QColor(0xef, 0xef, 0xef) << true;
    QTest::newRow("blue on a dark window") << QColor(Qt::blue) << QColor(0x35, 0x35, 0x35) << false;
    QTest::newRow("blue on black") << QColor(Qt::blue) << QColor(Qt::black) << false;
    QTest::newRow("yellow on white") << QColor(Qt::yellow) << QColor(Qt::white) << false;
    QTest::newRow("mid grey on mid grey") << QColor(0x80, 0x80, 0x80) << QColor(0x77, 0x77, 0x77) << false;
  }
  void readableColour() {
    QFETCH(QColor, preferred);
    QFETCH(QColor, background);
    QFETCH(bool, kept);
    const QColor chosen = ReadableOn(preferred, background);
    QVERIFY(ContrastRatio(chosen, background) >= kTextContrast);
    QCOMPARE(chosen == preferred, kept);
    if (!kept) {
      const bool dark = RelativeLuminance(background) < 0.18;
      QCOMPARE(RelativeLuminance(chosen) > RelativeLuminance(preferred), dark);
    }
  }

  void everyWindow_data() {
    QTest::addColumn<bool>("dark");
    QTest::newRow("light") << false;
    QTest::newRow("dark") << true;
  }
  void everyWindow() {
    QFETCH(bool, dark);
    const QPalette before = QApplication::palette();
    QApplication::setPalette(dark ? DarkPalette() : LightPalette());
    const auto restore = qScopeGuard([&] { QApplication::setPalette(before); });
    const QString theme = dark ? "dark" : "light";

    auto window = std::make_unique<TF_ZURAvozodoz>();
    window->show();
    window->ShellListView1->selectionModel()->select(window->ListModel()->index(0, 0),
                                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    MeasureWindow(theme + " main window", window.get());
    for (int tab : {1, 0}) {
      ScrollBoxFrame->PageControl1->setCurrentIndex(tab);
      MeasureWindow(theme + " main window", window.get());
    }

    const auto measure = [&](const QString& what, QWidget* dialog) {
      dialog->setAttribute(Qt::WA_DeleteOnClose, false);
      dialog->show();
      MeasureWindow(theme + " " + what, dialog);
      dialog->hide();
    };
    std::unique_ptr<QWidget> about(new TF_About(window.get()));
    measure("about", about.get());
    std::unique_ptr<QWidget> outPath(new TF_OutPath(window.get()));
    measure("output folder", outPath.get());
    std::unique_ptr<QWidget> batch(new TF_Compress(window.get()));
    measure("batch", batch.get());
    std::unique_ptr<QWidget> box(MakeErrorBox(window.get(), QStringLiteral("Cannot open file \"a.jpg\".")));
    measure("error box", box.get());
    if (std::unique_ptr<QWidget> picker = MakeFolderPickerForTest(window.get())) measure("folder picker", picker.get());
  }
};

QTEST_MAIN(ContrastTest)
#include "ContrastTest.moc"

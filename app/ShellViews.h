// The two browser views. They only forward their events to the main window's
// handlers; the rules live in the models and in ShellFolder.
#pragma once

#include <functional>
#include <QTreeView>

// Folder tree: asks its editing handler before any label edit starts.
class TShellTreeView : public QTreeView {
  Q_OBJECT
 public:
  explicit TShellTreeView(QWidget* parent = nullptr);
  using QTreeView::edit;
  // (index, AllowEdit): the handler may set AllowEdit to false.
  std::function<void(const QModelIndex&, bool&)> OnEditing;

 protected:
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
};

// Photo list in report view. Clicks follow the platform's list: a plain
// click on a row of a multi-selection leaves that row alone selected, and
// only a plain click on the one row that was already selected starts the
// in-place rename (after the double-click time, so a double-click does not).
class TShellListView : public QTreeView {
  Q_OBJECT
 public:
  explicit TShellListView(QWidget* parent = nullptr);
  using QTreeView::edit;
  // (key, modifiers) -> handled; an unhandled key goes to the view itself.
  std::function<bool(int, Qt::KeyboardModifiers)> OnKeyDown;

 signals:
  // A double-click anywhere in the list, rows or the empty area below them.
  void DblClick();

 protected:
  bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  // Set by a plain left press, read by its release and the edit it asks for.
  bool pressOnSoleSelected_ = false;
  int narrowToRow_ = -1;  // the pressed row of a multi-selection
};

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

// Photo list in report view.
class TShellListView : public QTreeView {
  Q_OBJECT
 public:
  explicit TShellListView(QWidget* parent = nullptr);
  // (key, modifiers) -> handled; an unhandled key goes to the view itself.
  std::function<bool(int, Qt::KeyboardModifiers)> OnKeyDown;

 signals:
  // A double-click anywhere in the list, rows or the empty area below them.
  void DblClick();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
};

#include "app/ShellViews.h"

#include <QKeyEvent>
#include <QMouseEvent>

TShellTreeView::TShellTreeView(QWidget* parent) : QTreeView(parent) {}

bool TShellTreeView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // The view calls edit() on every click and key; only a call that would
  // open an editor is put to the handler.
  if (OnEditing && (trigger == AllEditTriggers || (editTriggers() & trigger))) {
    bool allow = true;
    OnEditing(index, allow);
    if (!allow) return false;
  }
  return QTreeView::edit(index, trigger, event);
}

TShellListView::TShellListView(QWidget* parent) : QTreeView(parent) {}

void TShellListView::keyPressEvent(QKeyEvent* event) {
  if (OnKeyDown && OnKeyDown(event->key(), event->modifiers())) {
    event->accept();
    return;
  }
  QTreeView::keyPressEvent(event);
}

void TShellListView::mouseDoubleClickEvent(QMouseEvent* event) {
  QTreeView::mouseDoubleClickEvent(event);
  emit DblClick();
}

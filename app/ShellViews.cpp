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

bool TShellListView::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) {
  // Qt offers the rename on a release over any selected row; the platform
  // only when that row was the sole selection before the press.
  if (trigger == SelectedClicked && !pressOnSoleSelected_) return false;
  return QTreeView::edit(index, trigger, event);
}

void TShellListView::mousePressEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  const bool plain = event->button() == Qt::LeftButton &&
                     !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
  const QModelIndexList selected = selectionModel()->selectedRows();
  const bool onSelected = plain && index.isValid() && selectionModel()->isRowSelected(index.row(), index.parent());
  pressOnSoleSelected_ = onSelected && selected.size() == 1;
  narrowToRow_ = onSelected && selected.size() > 1 ? index.row() : -1;
  QTreeView::mousePressEvent(event);
}

void TShellListView::mouseReleaseEvent(QMouseEvent* event) {
  const QModelIndex index = indexAt(event->position().toPoint());
  QTreeView::mouseReleaseEvent(event);
  // Qt keeps a multi-selection when its row is pressed (it could be a drag
  // start); a click that ends on the pressed row narrows it to that row.
  if (narrowToRow_ >= 0 && index.isValid() && index.row() == narrowToRow_)
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  narrowToRow_ = -1;
  pressOnSoleSelected_ = false;
}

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

#include "app/Splitter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QRubberBand>

TSplitterHandle::TSplitterHandle(Qt::Orientation orientation, QSplitter* parent)
    : QSplitterHandle(orientation, parent) {}

void TSplitterHandle::mousePressEvent(QMouseEvent* event) {
  QSplitterHandle::mousePressEvent(event);
  if (event->button() != Qt::LeftButton || dragging_) return;
  dragging_ = true;
  cancelled_ = false;
  pressAt_ = event->position();
  sizesAtPress_ = splitter()->sizes();
  // Esc goes to the focus widget, not to the handle: watch the whole
  // application for the time of the drag.
  qApp->installEventFilter(this);
}

void TSplitterHandle::mouseMoveEvent(QMouseEvent* event) {
  if (cancelled_) return;  // no line again after Esc
  QSplitterHandle::mouseMoveEvent(event);
}

void TSplitterHandle::mouseReleaseEvent(QMouseEvent* event) {
  if (!dragging_ || event->button() != Qt::LeftButton) {
    QSplitterHandle::mouseReleaseEvent(event);
    return;
  }
  if (cancelled_) {
    // The base ends its drag by moving the handle to the release point:
    // released where it was pressed, and the sizes of the press put back
    // (a handle Qt widened for grabbing may land a pixel off).
    QMouseEvent back(event->type(), pressAt_, mapToGlobal(pressAt_), event->button(), event->buttons(),
                     event->modifiers());
    QSplitterHandle::mouseReleaseEvent(&back);
    splitter()->setSizes(sizesAtPress_);
  } else {
    QSplitterHandle::mouseReleaseEvent(event);
  }
  EndDrag();
}

bool TSplitterHandle::eventFilter(QObject* watched, QEvent* event) {
  if (dragging_ && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    if (!cancelled_) {
      cancelled_ = true;
      static_cast<TSplitter*>(splitter())->HideDragLine();
    }
    return true;  // the Esc belongs to the drag, not to the window
  }
  return QSplitterHandle::eventFilter(watched, event);
}

void TSplitterHandle::EndDrag() {
  qApp->removeEventFilter(this);
  dragging_ = false;
  cancelled_ = false;
}

TSplitter::TSplitter(Qt::Orientation orientation, QWidget* parent) : QSplitter(orientation, parent) {
  setOpaqueResize(false);
  setChildrenCollapsible(false);
}

void TSplitter::HideDragLine() {
  // Qt only schedules the line's deletion; it must go from the screen now.
  for (QRubberBand* line : findChildren<QRubberBand*>(QString(), Qt::FindDirectChildrenOnly)) line->hide();
  setRubberBand(-1);
}

QSplitterHandle* TSplitter::createHandle() { return new TSplitterHandle(orientation(), this); }

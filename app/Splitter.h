// A splitter whose drag draws a line, applies on release, and is cancelled
// by Esc while the button is still down (the size stays as it was).
#pragma once

#include <QSplitter>
#include <QSplitterHandle>

class TSplitterHandle : public QSplitterHandle {
  Q_OBJECT
 public:
  TSplitterHandle(Qt::Orientation orientation, QSplitter* parent);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void EndDrag();

  bool dragging_ = false;
  bool cancelled_ = false;
  QPointF pressAt_;  // in the handle
  QList<int> sizesAtPress_;
};

// Non-opaque, children not collapsible.
class TSplitter : public QSplitter {
  Q_OBJECT
 public:
  explicit TSplitter(Qt::Orientation orientation, QWidget* parent = nullptr);

 protected:
  QSplitterHandle* createHandle() override;

 private:
  friend class TSplitterHandle;
  void HideDragLine();
};

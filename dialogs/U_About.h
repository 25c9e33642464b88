// The About dialog "关于": product, version, maker, legal warning and a
// link to the maker's home page.
#pragma once

#include <functional>
#include <QDialog>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QUrl>
#include <QWidget>

// A picture stretched over the whole widget. It paints the same when
// disabled (a disabled QLabel would grey its pixmap).
class TImage : public QWidget {
  Q_OBJECT
 public:
  explicit TImage(QWidget* parent = nullptr);
  void SetPicture(QImage picture);
  const QImage& Picture() const { return picture_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage picture_;
};

// A label that reports the pointer moving over it, leaving it, and a left
// click (press and release on the label).
class TLinkLabel : public QLabel {
  Q_OBJECT
 public:
  explicit TLinkLabel(QWidget* parent = nullptr);

 signals:
  void MouseMove();
  void MouseLeave();
  void Click();

 protected:
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  bool pressed_ = false;
};

// Modal; reads and writes nothing: its version and home page address are
// the build's (ProgramInfo.h).
// Only the close box or the system menu closes it; Escape does nothing.
// Deletes itself on close and clears F_About. UI thread only.
class TF_About : public QDialog {
  Q_OBJECT
 public:
  explicit TF_About(QWidget* parent = nullptr);
  ~TF_About() override;

  // Children of the dialog, owned by it. Panel1 and Panel2 are disabled, so
  // the banner and the warning take no input.
  QWidget* Panel1;
  TImage* Image1;
  QFrame* Bevel1;
  QFrame* Panel2;
  QPlainTextEdit* memo;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  QLabel* Label8;
  TLinkLabel* Label9;

 protected:
  void done(int result) override;

 private:
  void FormCreate();
  void Label9MouseMove();
  void Label9MouseLeave();
  void Label9Click();
  void FormClose();

};

extern TF_About* F_About;

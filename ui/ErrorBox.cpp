/*
 * Turns an error message into a modal critical box, or hands its text to a hook when one is set.
 * RunGuarded catches what a handler throws and passes the text to ShowDefaultError, which finds
 * the owner, builds the box and waits until it closes. The hook and the owner are function-local
 * statics, so they exist from their first use on and keep their values between calls.
 */
#include "ui/ErrorBox.h"

#include <algorithm>
#include <exception>
#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QMessageBox>
#include <QPointer>
#include <QSpacerItem>

#include "ui/Desktop.h"

namespace {
ErrorBoxHook& Hook() {
  static ErrorBoxHook hook;
  return hook;
}

QPointer<QWidget>& Owner() {
  static QPointer<QWidget> owner;
  return owner;
}
}  // namespace

// The letter d (U+0064) sorts after the full stop (U+002E), so "Disk failed" becomes "Disk
// failed."; the exclamation mark (U+0021) sorts before it, so "Failed!" stays as it is.
QString ErrorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back() > QChar('.')) return message + QChar('.');
  return message;
}

// A 200-pixel caption gives 328; a negative width counts as 0 and gives 128.
int BoxWidthForCaption(int captionWidth) { return std::max(0, captionWidth) + kTitleBarDecorations; }

QFont TitleBarFont() {
  QFont font = QApplication::font();
  font.setBold(true);
  // The point size is -1 for a font set in pixels; such a font grows by one pixel instead.
  if (font.pointSizeF() > 0)
    font.setPointSizeF(font.pointSizeF() + 1);
  else
    font.setPixelSize(font.pixelSize() + 1);
  return font;
}

QMessageBox* MakeErrorBox(QWidget* owner, const QString& message) {
  const QString caption = QString::fromUtf8(kApplicationTitle);
  auto* box = new QMessageBox(QMessageBox::Critical, caption, ErrorBoxText(message), QMessageBox::Ok, owner);
  // QMessageBox fixes its size from its layout's minimum; a spacer across
  // the whole grid makes that minimum the caption's width.
  const int width = BoxWidthForCaption(QFontMetrics(TitleBarFont()).horizontalAdvance(caption));
  if (auto* grid = qobject_cast<QGridLayout*>(box->layout()))
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
  CentreOnOwnerWhenShown(box);
  return box;
}

void SetErrorBoxOwner(QWidget* window) { Owner() = window; }

QWidget* ErrorBoxOwner() {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  return Owner().data();
}

void ShowDefaultError(const QString& message) {
  if (Hook()) {
    Hook()(ErrorBoxText(message));
    return;
  }
  // Guarded: the owner may go while the box is open and take it along.
  const QPointer<QMessageBox> box = MakeErrorBox(ErrorBoxOwner(), message);
  box->exec();
  // The pointer is null by now if the owner took the box along, and deleting null does nothing.
  delete box.data();
}

void SetErrorBoxHookForTests(ErrorBoxHook hook) { Hook() = std::move(hook); }

bool RunGuarded(const std::function<void()>& body) {
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    ShowDefaultError(QString::fromUtf8(e.what()));
  } catch (...) {
    ShowDefaultError(QStringLiteral("Unknown error"));
  }
  return false;
}

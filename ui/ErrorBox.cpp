#include "ui/ErrorBox.h"

#include <exception>
#include <QApplication>
#include <QMessageBox>

namespace {
ErrorBoxHook& Hook() {
  static ErrorBoxHook hook;
  return hook;
}
}  // namespace

QString ErrorBoxText(const QString& message) {
  if (!message.isEmpty() && message.back() > QChar('.')) return message + QChar('.');
  return message;
}

void ShowDefaultError(const QString& message) {
  const QString text = ErrorBoxText(message);
  if (Hook()) {
    Hook()(text);
    return;
  }
  QMessageBox::critical(QApplication::activeWindow(), QString::fromUtf8(kApplicationTitle), text);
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

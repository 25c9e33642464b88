// The default error box: how an error that escapes a handler is shown.
#pragma once

#include <functional>
#include <QString>

inline constexpr const char* kApplicationTitle = "专业数码照片压缩工具";

// The message with a full stop appended when its last character sorts
// after "." (a message ending in "." or below gets none).
QString ErrorBoxText(const QString& message);

// Shows the critical box (caption: the application title, one OK button).
// Tests replace the box with a hook that records the text instead.
void ShowDefaultError(const QString& message);
using ErrorBoxHook = std::function<void(const QString& text)>;
void SetErrorBoxHookForTests(ErrorBoxHook hook);

// Runs one handler body; any std::exception (or other throw) is shown in the
// default error box and swallowed, so nothing crosses Qt's event loop.
// Returns false when the body threw.
bool RunGuarded(const std::function<void()>& body);

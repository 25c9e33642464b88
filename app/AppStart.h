// What the program does before its first window exists.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>
#include <QTranslator>

// Where Qt's own Simplified Chinese texts (qtbase_zh_CN.qm) are looked for,
// in this order: a "translations" folder beside the executable (the Windows
// program folder ships it there), then Qt's translations folder.
QStringList QtTranslationFolders(const QString& executableFolder);

// Loads qtbase_zh_CN.qm from the first folder that has it and installs it,
// so message-box buttons, edit menus and Qt's dialogs speak Chinese. The
// translator belongs to app; nullptr when no folder has the file.
QTranslator* InstallQtTranslation(QCoreApplication& app, const QStringList& folders);

// Application-wide settings of start-up: Qt's translation, readable radio
// and check indicators (UseReadableIndicators). No application display
// name is set: on X11 Qt would append it to every window's caption.
void StartApplication(QCoreApplication& app);

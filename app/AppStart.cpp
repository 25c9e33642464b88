/*
 * Runs the start-up steps in sequence: the candidate folders are tried in turn until one
 * translator both loads and installs, then the indicators are set.
 */
#include "app/AppStart.h"

#include <QDir>
#include <QLibraryInfo>

#include "ui/Contrast.h"

QStringList QtTranslationFolders(const QString& executableFolder) {
  return {QDir(executableFolder).filePath(QStringLiteral("translations")),
          QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QTranslator* InstallQtTranslation(QCoreApplication& app, const QStringList& folders) {
  for (const QString& folder : folders) {
    auto* translator = new QTranslator(&app);
    if (translator->load(QStringLiteral("qtbase_zh_CN"), folder) && QCoreApplication::installTranslator(translator))
      return translator;
    // Deleted here, because a translator that failed would otherwise stay a child of app.
    delete translator;
  }
  return nullptr;
}

void StartApplication(QCoreApplication& app) {
  InstallQtTranslation(app, QtTranslationFolders(QCoreApplication::applicationDirPath()));
  UseReadableIndicators();
}

// Small fixtures shared by the browser tests: files in a fresh temporary
// folder that goes away with the object.
#pragma once

#include <filesystem>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtTest>

#include "ui/PathDisplay.h"

inline QString DataFile(const char* name) { return QStringLiteral(ZUR_TEST_DATA "/") + QString::fromUtf8(name); }

struct TempFolder {
  QTemporaryDir dir;
  QString path() const { return dir.path(); }
  QString file(const QString& name) const { return dir.filePath(name); }
  // The same as paths, for the calls that take one.
  std::filesystem::path Path() const { return PathFromDisplay(path()); }
  std::filesystem::path File(const QString& name) const { return PathFromDisplay(file(name)); }

  void Write(const QString& name, const QByteArray& bytes = QByteArray("x")) const {
    QFile f(file(name));
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(name));
    f.write(bytes);
  }
  void Copy(const QString& from, const QString& name) const { QVERIFY(QFile::copy(from, file(name))); }
  void Mkdir(const QString& name) const { QVERIFY(QDir(path()).mkpath(name)); }
  QByteArray Read(const QString& name) const {
    QFile f(file(name));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }
};

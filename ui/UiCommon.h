// Small conversions between the core's types and Qt's.
#pragma once

#include <filesystem>
#include <QFont>
#include <QImage>
#include <QString>

#include "imaging/Imaging.h"
#include "ui/Fonts.h"

// Paths keep their file-system bytes in both directions.
std::filesystem::path ToPath(const QString& text);
QString FromPath(const std::filesystem::path& path);

// Deep copy into an RGB888 image (Qt rows are 4-byte aligned, ours are not).
QImage ToQImage(const Bitmap& bitmap);

// Folder of the running executable; tests point it at a temporary folder.
std::filesystem::path ExecutableFolder();
void SetExecutableFolderForTests(const std::filesystem::path& folder);

// What the two secondary dialogs share.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QString>

// Title bar with a close box only (no minimize, maximize or help button).
inline constexpr Qt::WindowFlags kCloseBoxDialogFlags =
    Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
    Qt::WindowCloseButtonHint;

// Places the dialog's frame in the middle of its screen's work area.
void CentreOnDesktop(QDialog* dialog);

// A label at left, top with at least the designed size; it grows to its text
// and font where they need more (the fallback CJK font is taller than
// SimSun), so nothing is clipped.
QLabel* PlaceLabel(QWidget* parent, const QString& text, int left, int top, int width, int height);

// A "Config.ini" value as a path text and back: the file holds the path's
// file-system bytes.
QString PathFromSetting(const std::string& value);
std::string SettingFromPath(const QString& path);

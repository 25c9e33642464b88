// What the two secondary dialogs share.
#pragma once

#include <QLabel>
#include <QString>

// A label at left, top with at least the designed size; it grows to its text
// and font where they need more (the fallback CJK font is taller than
// SimSun), so nothing is clipped.
QLabel* PlaceLabel(QWidget* parent, const QString& text, int left, int top, int width, int height);

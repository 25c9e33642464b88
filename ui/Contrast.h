// Colours that stay readable whatever the desktop's theme: WCAG 2's
// contrast between two colours, and a fixed colour adjusted until it reads
// on a background.
#pragma once

#include <QColor>

// WCAG 2's relative luminance of an sRGB colour, 0 (black) to 1 (white).
double RelativeLuminance(const QColor& colour);

// (L1 + 0.05) / (L2 + 0.05) of the lighter over the darker: 1 to 21.
double ContrastRatio(const QColor& a, const QColor& b);

// WCAG's least contrast for text (level AA).
inline constexpr double kTextContrast = 4.5;

// `preferred` where it has `least` contrast on `background`; otherwise the
// first mix of it toward white (on a dark background) or black (on a light
// one), in steps of 1/16, that has. Keeps the colour's hue as far as it can.
QColor ReadableOn(const QColor& preferred, const QColor& background, double least = kTextContrast);

// On Qt's Fusion style, whose radio and check indicators are outlined in a
// shade of the window colour (under 3:1 in light and dark themes alike),
// the application's style draws them with an outline halfway between the
// palette's window text and window colours, at least 3:1 on the window.
// Other styles (the system's own) are left as they are. Call once, after
// the application object exists and before the first window.
void UseReadableIndicators();

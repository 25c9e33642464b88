// Icons drawn by code rather than shipped, crisp at every display scale.
#pragma once

#include <functional>
#include <QIcon>
#include <QPainter>

// An icon drawn in a 16 x 16 design, rendered at each device size that the
// usual display scales ask of a 16-pixel icon (100 % to 400 %), so that no
// scale shows it blown up. `draw` paints the design at 16 x 16 units.
QIcon DrawnIcon(const std::function<void(QPainter&)>& draw);

// Whether an icon has a picture of at least `pixels` device pixels: one
// that has not is blown up, blurred, when a scale asks for that size.
bool ServesSize(const QIcon& icon, int pixels);

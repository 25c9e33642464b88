// Small conversions between the core's types and Qt's.
#pragma once

#include <QFont>
#include <QImage>

#include "imaging/Imaging.h"
#include "ui/Fonts.h"


// Deep copy into an RGB888 image (Qt rows are 4-byte aligned, ours are not).
QImage ToQImage(const Bitmap& bitmap);

// Small conversions between the core's types and Qt's.
#pragma once

#include <QFont>
#include <QImage>

#include "imaging/Imaging.h"
#include "ui/Fonts.h"


// The busy cursor (an override cursor) while the user-interface thread is
// working or waits for work it handed to other threads.
class BusyCursor {
 public:
  BusyCursor();
  ~BusyCursor();
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
};

// Deep copy into an RGB888 image (Qt rows are 4-byte aligned, ours are not).
QImage ToQImage(const Bitmap& bitmap);

// Widget-free rules of drawing pictures one photo pixel per device pixel:
// Qt lays widgets out in logical pixels, which a display scale (the device
// pixel ratio, 1.5 at 150 %) turns into device pixels.
#pragma once

// Device pixels that a widget's logical length always covers wholly,
// wherever the widget sits (a scaled edge may fall inside a device pixel).
int DeviceLength(int logical, double ratio);

// The smallest logical length whose scaled extent reaches devicePixels, so
// a control of that size never cuts its picture's last row or column.
int LogicalCover(int devicePixels, double ratio);

// Largest scroll offset of content shown through a visible extent, both in
// device pixels; 0 when the content fits.
int ScrollMaximum(int content, int visible);

// A scroll arrow's step in device pixels: 8 pixels at 100 %, scaled like
// the rest of the layout.
int ScrollArrowStep(double ratio);

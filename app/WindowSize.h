// Window sizes are given as the outer (frame) size; Qt sizes a top-level
// widget by its client area. This is the conversion between the two.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

// The client size of a window whose outer size is `outer` when its frame
// (title bar and borders) takes `frame` on each side; never negative.
QSize ClientSizeForOuter(const QSize& outer, const QMargins& frame);

// The frame's extent on each side, from the window's frame geometry and
// its client geometry (both in screen coordinates).
QMargins FrameMargins(const QRect& frameGeometry, const QRect& clientGeometry);

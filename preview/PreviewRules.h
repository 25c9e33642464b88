// Widget-free rules of the preview: where a picture is drawn, how far a
// paired pane follows, how wide the left compare panel is, how a byte count
// becomes kilobytes and a size caption, and where a slider's scale label
// starts.
#pragma once

#include <cstdint>

#include <QString>

// A rectangle in a picture control's client area (pixels).
struct PicRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PicRect& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

struct PicOptions {
  bool stretch = false;
  bool proportional = true;
  bool center = true;
};

// Where a picture of pictureWidth x pictureHeight is drawn in a client area of
// clientWidth x clientHeight. An empty picture gives an empty rectangle.
PicRect FitPicture(int clientWidth, int clientHeight, int pictureWidth, int pictureHeight, const PicOptions& options);

// The offset a paired pane takes when its partner was scrolled to
// senderOffset: the same, clamped into the follower's own 0..maximum.
int FollowerOffset(int senderOffset, int followerMaximum);

// Width of the left compare panel for a frame width (integer halving).
int SourcePanelWidth(int frameWidth);

// bytes / 1024 rounded to nearest, ties to even; exact for every int64.
int64_t RoundedKilobytes(int64_t bytes);

// Byte count as whole kilobytes, ties to even ("146" for 150000).
QString FormatSizeKb(int64_t bytes);

// A pane's caption with a size: label (with its own trailing blanks) + n + " KB".
QString SizeCaption(const QString& label, int64_t bytes);

// Left edge of a scale label of textWidth centred on locationX.
int TickLabelLeft(int locationX, int textWidth);

// Widget-free rules of the preview: where a picture is drawn, how far a
// paired pane follows, how wide the left compare panel is, how a byte count
// becomes kilobytes and a size caption, where a slider's scale label starts
// and which labels it shows, and how the frame's controls share a strip.
#pragma once

#include <cstdint>
#include <vector>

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

// Which scale labels a slider shows: every value that is a multiple of the
// result. The labels of the tens are tried first, then of every 20, 50 and
// 100; the first whose neighbours stand at least widestLabel + kScaleLabelGap
// pixels apart wins. span is the distance from the label of 0 to the label
// of 100. 0 when not even "0" and "100" fit side by side: no labels.
constexpr int kScaleLabelGap = 2;
int ScaleLabelStep(int span, int widestLabel);

// One control's part of a strip: its first pixel and its length along it.
struct StripPart {
  int start = 0;
  int length = 0;
  bool operator==(const StripPart& o) const { return start == o.start && length == o.length; }
};

// How controls placed one after another share a strip of `length` pixels:
// the controls of fixedLengths keep their lengths in this order as long as
// the strip has room, the last one reached is cut at the strip's end and
// those after it get nothing; the filling control takes what is left (never
// less than nothing). The filling control stands after the fixed ones, or
// before them with fillerFirst. Parts come back in placement order; they
// never overlap and never leave the strip.
std::vector<StripPart> StripParts(int length, const std::vector<int>& fixedLengths, bool fillerFirst = false);

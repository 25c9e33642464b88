/*
 * Integer arithmetic for the preview's layout and size texts. The functions share no state and can
 * be called in any order. Only the size texts chain: SizeCaption calls FormatSizeKb, which calls
 * RoundedKilobytes.
 */
#include "preview/PreviewRules.h"

#include <algorithm>

PicRect FitPicture(int clientWidth, int clientHeight, int pictureWidth, int pictureHeight, const PicOptions& options) {
  if (pictureWidth <= 0 || pictureHeight <= 0) return {};
  // Widened to 64 bits so the cross products below cannot overflow int.
  const int64_t W = clientWidth, H = clientHeight, w = pictureWidth, h = pictureHeight;
  PicRect r{0, 0, pictureWidth, pictureHeight};
  // Proportional alone only shrinks a picture that is too large; enlarging a small one takes
  // stretch.
  const bool fitted = options.stretch || (options.proportional && (w > W || h > H));
  if (fitted) {
    if (!options.proportional) {
      r.width = clientWidth;
      r.height = clientHeight;
    } else if (W * h >= w * H) {  // W / H >= w / h without rounding
      r.width = int(w * H / h);
      r.height = clientHeight;
    } else {
      r.width = clientWidth;
      // A 1000 x 500 picture in 400 x 300 becomes 400 x 200, and centring puts y at 50.
      r.height = int(h * W / w);
    }
  }
  if (options.center) {
    r.x = (clientWidth - r.width) / 2;
    r.y = (clientHeight - r.height) / 2;
  }
  return r;
}

int FollowerOffset(int senderOffset, int followerMaximum) {
  // The inner max keeps the upper bound from falling below 0, which std::clamp requires.
  return std::clamp(senderOffset, 0, std::max(0, followerMaximum));
}

int SourcePanelWidth(int frameWidth) { return frameWidth / 2; }

int64_t RoundedKilobytes(int64_t bytes) {
  const bool negative = bytes < 0;
  // Work on the magnitude as unsigned so INT64_MIN has one too.
  const uint64_t magnitude = negative ? uint64_t(0) - uint64_t(bytes) : uint64_t(bytes);
  uint64_t q = magnitude / 1024;
  const uint64_t r = magnitude % 1024;
  // 1536 bytes (q 1, r 512) give 2; 2560 (q 2, r 512) stay 2.
  if (r > 512 || (r == 512 && (q & 1) != 0)) ++q;
  return negative ? -int64_t(q) : int64_t(q);
}

QString FormatSizeKb(int64_t bytes) { return QString::number(RoundedKilobytes(bytes)); }

QString SizeCaption(const QString& label, int64_t bytes) { return label + FormatSizeKb(bytes) + QStringLiteral(" KB"); }

int TickLabelLeft(int locationX, int textWidth) { return locationX - textWidth / 2; }

int ScaleLabelStep(int span, int widestLabel) {
  // Span 150 with widest label 20 needs 22 pixels: step 10 gives 15, step 20 gives 30 and wins.
  for (int step : {10, 20, 50, 100})
    if (int64_t(span) * step / 100 >= widestLabel + kScaleLabelGap) return step;
  return 0;
}

std::vector<StripPart> StripParts(int length, const std::vector<int>& fixedLengths, bool fillerFirst) {
  int left = std::max(0, length);
  std::vector<int> lengths;
  for (int fixed : fixedLengths) {
    // Length 100 with fixed 60 and 50 yields 60, 40 and a filler of 0.
    lengths.push_back(std::clamp(fixed, 0, left));
    left -= lengths.back();
  }
  if (fillerFirst)
    lengths.insert(lengths.begin(), left);
  else
    lengths.push_back(left);
  std::vector<StripPart> parts;
  int start = 0;
  for (int n : lengths) {
    parts.push_back({start, n});
    start += n;
  }
  return parts;
}

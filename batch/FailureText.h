// How the progress stage shows the error that ended a batch, or the photos
// a complete batch kept as they were. Display only: the error texts
// themselves are never changed.
#pragma once

#include <functional>
#include <vector>
#include <QString>

#include "imaging/Imaging.h"

// The message with a plain Chinese reason in front of the libjpeg codes a
// user meets, from the code the error carries: "JPEG error #53" becomes
// "不是 JPEG 文件 (JPEG error #53)" for JERR_NO_SOI; also JERR_INPUT_EMPTY,
// JERR_BAD_PRECISION (not 8 bits), JERR_SOF_UNSUPPORTED (lossless,
// hierarchical), JERR_SOF_NO_SOS and JERR_NO_IMAGE (the header ends early).
// Every other message comes back unchanged.
QString FailureReason(const QString& message, const FailureDetail& detail);

// Width in pixels of a text as the label draws it.
using TextWidth = std::function<int(const QString&)>;

// The label text for a failed photo (its file name; empty when the settings
// write failed) and the error (its message and the parts it carries), in
// lines of at most `width` pixels, so that the reason is always visible:
// "name: reason" on one line when it fits, with the folder part of a file
// message's path shortened in the middle ("…") as far as needed; otherwise
// two lines, the reason alone on the second. A line that still does not fit
// is shortened in the middle; the tooltip has the whole text.
QString FailureDisplayText(const QString& fileName, const QString& message, const FailureDetail& detail, int width,
                           const TextWidth& measure);

// A photo a complete batch left as it was: its file name, the refusal's
// message and its parts.
struct KeptText {
  QString fileName;
  QString message;
  FailureDetail detail;
};

// Why a photo was kept, without the path it was kept at: the reason of a
// file message, else the message as FailureReason shows it.
QString KeptReason(const KeptText& kept);

// The end of a complete batch that kept photos, in two lines of at most
// `width` pixels: "<n> 张照片保持原样，未被替换:", then "name: reason" of each
// ("; " between them), cut at the end ("…") where the width ends.
QString KeptSummaryText(const std::vector<KeptText>& kept, int width, const TextWidth& measure);
// The list for the tooltip: the first line, then one line per photo with its
// full message; past 30 photos the last line says how many more there are.
QString KeptSummaryToolTip(const std::vector<KeptText>& kept);

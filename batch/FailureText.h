// How the progress stage shows the error that ended a batch. Display only:
// the error texts themselves are never changed.
#pragma once

#include <functional>
#include <QString>

// The message with a plain Chinese reason in front of the libjpeg codes a
// user meets: "JPEG error #53" becomes "不是 JPEG 文件 (JPEG error #53)".
// Codes (libjpeg-turbo's jerror.h, API 62): 53 no SOI marker, 42 empty
// input, 15 data precision other than 8 bits, 60 unsupported SOF (lossless,
// hierarchical), 59 SOF without SOS and 51 no image (the header ends early).
// Every other message comes back unchanged.
QString FailureReason(const QString& message);

// Width in pixels of a text as the label draws it.
using TextWidth = std::function<int(const QString&)>;

// The label text for a failed photo (its file name; empty when the settings
// write failed) and the error message, in lines of at most `width` pixels,
// so that the reason is always visible: "name: reason" on one line when it
// fits, with the folder part of a quoted path shortened in the middle
// ("…") as far as needed; otherwise two lines, the reason alone on the
// second.
QString FailureDisplayText(const QString& fileName, const QString& message, int width, const TextWidth& measure);

// How the progress stage shows the error that ended a batch. Display only:
// the error texts themselves are never changed.
#pragma once

#include <functional>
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
// two lines, the reason alone on the second.
QString FailureDisplayText(const QString& fileName, const QString& message, const FailureDetail& detail, int width,
                           const TextWidth& measure);

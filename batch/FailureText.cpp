#include "batch/FailureText.h"

#include <algorithm>

#include <jerror.h>

namespace {

const QChar kEllipsis(0x2026);

QString ChineseReason(int code) {
  switch (code) {
    case JERR_NO_SOI:
      return QStringLiteral("不是 JPEG 文件");
    case JERR_INPUT_EMPTY:
      return QStringLiteral("文件是空的");
    case JERR_BAD_PRECISION:
      return QStringLiteral("不支持 12 位 JPEG");
    case JERR_SOF_UNSUPPORTED:
      return QStringLiteral("不支持无损或分层 JPEG");
    case JERR_SOF_NO_SOS:
    case JERR_NO_IMAGE:
      return QStringLiteral("文件头不完整");
    default:
      return QString();
  }
}

// The largest middle cut of `part` (keeping its head and tail, "…" in the
// cut) for which before + part + after fits; the whole of `part` when it
// fits, "…" alone when nothing does.
QString FitMiddle(const QString& before, const QString& part, const QString& after, int width,
                  const TextWidth& measure) {
  if (part.isEmpty() || measure(before + part + after) <= width) return part;
  const auto cut = [&](int keep) { return part.left(keep - keep / 2) + kEllipsis + part.right(keep / 2); };
  int lo = 0, hi = int(part.size()) - 1;  // kept characters
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (measure(before + cut(mid) + after) <= width)
      lo = mid;
    else
      hi = mid - 1;
  }
  return cut(lo);
}

// The longest head of text that fits with "…" after it; text itself when it
// fits.
QString FitEnd(const QString& text, int width, const TextWidth& measure) {
  if (measure(text) <= width) return text;
  int lo = 0, hi = int(text.size()) - 1;
  while (lo < hi) {
    const int mid = (lo + hi + 1) / 2;
    if (measure(text.left(mid) + kEllipsis) <= width)
      lo = mid;
    else
      hi = mid - 1;
  }
  return text.left(lo) + kEllipsis;
}

QString FitLine(const QString& text, int width, const TextWidth& measure) {
  return FitMiddle(QString(), text, QString(), width, measure);
}

// A folder shortened to fewer characters than this tells too little; the
// reason then goes to a second line, which leaves the folder more room.
constexpr int kFolderCharsWorthKeeping = 16;

}  // namespace

QString FailureReason(const QString& message, const FailureDetail& detail) {
  const QString reason = ChineseReason(detail.jpegCode);
  return reason.isEmpty() ? message : reason + QStringLiteral(" (") + message + QLatin1Char(')');
}

QString FailureDisplayText(const QString& fileName, const QString& message, const FailureDetail& detail, int width,
                           const TextWidth& measure) {
  const QString name = fileName.isEmpty() ? QString() : fileName + QStringLiteral(": ");
  if (detail.action.empty()) {
    const QString reason = FailureReason(message, detail);
    const QString line = name + reason;
    if (measure(line) <= width) return line;
    if (name.isEmpty()) return FitLine(reason, width, measure);
    return FitLine(name.trimmed(), width, measure) + QLatin1Char('\n') + FitLine(reason, width, measure);
  }
  // A file message reads: action "path". reason
  const QString what = name + QString::fromStdString(detail.action) + QStringLiteral(" \"");
  const QString path = QString::fromStdString(detail.path);
  const QString reason = QString::fromStdString(detail.reason);
  const QString afterPath = QStringLiteral("\". ");
  const int slash = int(path.lastIndexOf(QLatin1Char('/'))) + 1;
  const QString folder = path.left(slash);
  const QString file = path.mid(slash);

  const QString tail = file + afterPath + reason;
  const QString shortFolder = FitMiddle(what, folder, tail, width, measure);
  const int kept = int(shortFolder.size()) - (shortFolder == folder ? 0 : 1);
  const QString oneLine = what + shortFolder + tail;
  if (measure(oneLine) <= width && kept >= std::min(int(folder.size()), kFolderCharsWorthKeeping)) return oneLine;
  // Two lines: the place of the failure, then the reason alone.
  const QString end = file + QStringLiteral("\".");
  QString first = what + FitMiddle(what, folder, end, width, measure) + end;
  if (measure(first) > width) first = FitLine(first, width, measure);
  return first + QLatin1Char('\n') + FitLine(reason, width, measure);
}

QString KeptReason(const KeptText& kept) {
  if (!kept.detail.action.empty()) return QString::fromStdString(kept.detail.reason);
  return FailureReason(kept.message, kept.detail);
}

namespace {
// A tooltip taller than this would not fit on a screen.
constexpr size_t kMaxToolTipPhotos = 30;

QString KeptHeading(const std::vector<KeptText>& kept) {
  return QStringLiteral("%1 张照片保持原样，未被替换:").arg(kept.size());
}
}  // namespace

QString KeptSummaryText(const std::vector<KeptText>& kept, int width, const TextWidth& measure) {
  QString list;
  for (const KeptText& photo : kept) {
    if (!list.isEmpty()) list += QStringLiteral("; ");
    list += photo.fileName + QStringLiteral(": ") + KeptReason(photo);
  }
  return FitLine(KeptHeading(kept), width, measure) + QLatin1Char('\n') + FitEnd(list, width, measure);
}

QString KeptSummaryToolTip(const std::vector<KeptText>& kept) {
  QString text = KeptHeading(kept);
  const size_t shown = kept.size() <= kMaxToolTipPhotos ? kept.size() : kMaxToolTipPhotos - 1;
  for (size_t i = 0; i < shown; ++i)
    text += QLatin1Char('\n') + kept[i].fileName + QStringLiteral(": ") + FailureReason(kept[i].message, kept[i].detail);
  if (shown < kept.size()) text += QStringLiteral("\n…另有 %1 张").arg(kept.size() - shown);
  return text;
}

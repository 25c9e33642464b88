#include "batch/FailureText.h"

#include <algorithm>

#include <QRegularExpression>

namespace {

const QChar kEllipsis(0x2026);

QString ChineseReason(int code) {
  switch (code) {
    case 53:
      return QStringLiteral("不是 JPEG 文件");
    case 42:
      return QStringLiteral("文件是空的");
    case 15:
      return QStringLiteral("不支持 12 位 JPEG");
    case 60:
      return QStringLiteral("不支持无损或分层 JPEG");
    case 59:
    case 51:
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

// A folder shortened to fewer characters than this tells too little; the
// reason then goes to a second line, which leaves the folder more room.
constexpr int kFolderCharsWorthKeeping = 16;

}  // namespace

QString FailureReason(const QString& message) {
  static const QRegularExpression code(QStringLiteral("^JPEG error #(\\d+)$"));
  const QRegularExpressionMatch m = code.match(message);
  if (!m.hasMatch()) return message;
  const QString reason = ChineseReason(m.captured(1).toInt());
  return reason.isEmpty() ? message : reason + QStringLiteral(" (") + message + QLatin1Char(')');
}

QString FailureDisplayText(const QString& fileName, const QString& message, int width, const TextWidth& measure) {
  const QString name = fileName.isEmpty() ? QString() : fileName + QStringLiteral(": ");
  // File errors read: what "path". reason
  static const QRegularExpression quoted(QStringLiteral("^([^\"]*\")(.*)(\"\\. )(.*)$"),
                                         QRegularExpression::DotMatchesEverythingOption);
  const QRegularExpressionMatch m = quoted.match(message);
  if (!m.hasMatch()) {
    const QString reason = FailureReason(message);
    const QString line = name + reason;
    if (measure(line) <= width || name.isEmpty()) return line;
    return FitMiddle(QString(), name.trimmed(), QString(), width, measure) + QLatin1Char('\n') + reason;
  }
  const QString what = name + m.captured(1);
  const QString path = m.captured(2);
  const QString reason = m.captured(4);
  const int slash = int(path.lastIndexOf(QLatin1Char('/'))) + 1;
  const QString folder = path.left(slash);
  const QString file = path.mid(slash);

  const QString tail = file + m.captured(3) + reason;
  const QString shortFolder = FitMiddle(what, folder, tail, width, measure);
  const int kept = int(shortFolder.size()) - (shortFolder == folder ? 0 : 1);
  const QString oneLine = what + shortFolder + tail;
  if (measure(oneLine) <= width && kept >= std::min(int(folder.size()), kFolderCharsWorthKeeping)) return oneLine;
  // Two lines: the place of the failure, then the reason alone.
  const QString end = file + QStringLiteral("\".");
  QString first = what + FitMiddle(what, folder, end, width, measure) + end;
  if (measure(first) > width) first = FitMiddle(QString(), first, QString(), width, measure);
  return first + QLatin1Char('\n') + reason;
}

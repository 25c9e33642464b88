#include "ui/Fonts.h"

#include <QFontDatabase>

QStringList SongTiFamilies() {
  return {QStringLiteral("SimSun"),         QStringLiteral("宋体"),
          QStringLiteral("AR PL UMing CN"), QStringLiteral("AR PL UMing TW"),
          QStringLiteral("AR PL UMing HK"), QStringLiteral("WenQuanYi Micro Hei")};
}

QString SongTiFamily(const QStringList& installed) {
  for (const QString& family : SongTiFamilies())
    if (installed.contains(family, Qt::CaseInsensitive)) return family;
  return QString();
}

QFont SongTiFont() {
  // Resolved once: fontconfig's own substitutes for a missing "SimSun" are
  // sans-serif faces, so the choice is made here, not left to it.
  static const QStringList families = [] {
    QStringList list = SongTiFamilies();
    const QString chosen = SongTiFamily(QFontDatabase::families());
    if (!chosen.isEmpty()) {
      list.removeAll(chosen);
      list.prepend(chosen);
    }
    return list;
  }();
  QFont font(families.front());
  font.setFamilies(families);
  font.setPixelSize(12);
  return font;
}

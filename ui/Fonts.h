// The window font "宋体" and the face that stands in for it.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

// The faces asked for "宋体", best first: SimSun (Windows), a Song (Ming)
// face of Debian (AR PL UMing, Simplified forms first), WenQuanYi Micro Hei
// as the last resort.
QStringList SongTiFamilies();

// The first of SongTiFamilies() among the installed families (letter case
// ignored); empty when none is installed.
QString SongTiFamily(const QStringList& installed);

// "宋体" at 12 pixels, in the face SongTiFamily chooses from what is
// installed, the rest of SongTiFamilies() as fallbacks.
QFont SongTiFont();

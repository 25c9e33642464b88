#include "UiPlatform.h"

namespace ui_test {

std::vector<NameOrderRow> PlatformNameOrderRows() {
  // The Chinese collation puts Han characters first.
  return {{"Han before letters", {"b.jpg", QStringLiteral("照片.jpg"), "A.jpg"}, {QStringLiteral("照片.jpg"), "A.jpg", "b.jpg"}}};
}

std::vector<fs::path> PlatformOtherSpellings(const fs::path&) { return {}; }

FixedEntryRow PlatformFixedEntry() { return {{"/"}, QString(), "/usr"}; }

std::vector<PathTextRow> PlatformPathTextRows() {
  return {
      // A name in GBK bytes: shown with replacement characters, never turned back.
      {"/mnt/\xd5\xd5\xc6\xac 01.jpg", QStringLiteral("/mnt/\uFFFD\uFFFD\u01AC 01.jpg"), QString()},
      {"/home/用户/照片/", QStringLiteral("/home/用户/照片/"), QStringLiteral("/home/用户/照片/")},
  };
}

std::vector<FolderUrlRow> PlatformFolderUrlRows() {
  return {
      {"/home/用户/照片/", QStringLiteral("/home/用户/照片/"), QString(), QByteArray(), true},
      // The file manager gets the folder's own bytes.
      {"/mnt/\xd5\xd5/", QString(), QString(), QByteArray("file:///mnt/%D5%D5/"), false},
  };
}

std::vector<EditedNameRow> PlatformEditedNameRows() {
  const QByteArray gbk = "\xd5\xd5\xc6\xac 01.jpg";  // shows as "\uFFFD\uFFFD\u01AC 01.jpg"
  const QString shown = QStringLiteral("\uFFFD\uFFFD\u01AC 01.jpg");
  return {
      {"end edited", gbk, QString(shown).replace("01", "02"), QByteArray("\xd5\xd5\xc6\xac 02.jpg")},
      {"start edited", gbk, "x" + shown, QByteArray("x\xd5\xd5\xc6\xac 01.jpg")},
      {"one unshown byte deleted", gbk, shown.mid(1), QByteArray("\xd5\xc6\xac 01.jpg")},
      {"typed whole", gbk, QStringLiteral("照片 01.jpg"), QByteArray("照片 01.jpg")},
      {"U+FFFD in the edit", gbk, QStringLiteral("a\uFFFD.jpg"), QByteArray()},
  };
}

}  // namespace ui_test

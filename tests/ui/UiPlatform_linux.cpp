#include "UiPlatform.h"

namespace ui_test {

std::vector<NameOrderRow> PlatformNameOrderRows() {
  // The Chinese collation puts Han characters first.
  return {{"Han before letters", {"b.jpg", QStringLiteral("照片.jpg"), "A.jpg"}, {QStringLiteral("照片.jpg"), "A.jpg", "b.jpg"}}};
}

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

}  // namespace ui_test

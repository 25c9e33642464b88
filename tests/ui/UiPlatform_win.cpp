#include "UiPlatform.h"

#include "fileio/PathText.h"
#include "ui/PathDisplay.h"

namespace ui_test {

std::vector<NameOrderRow> PlatformNameOrderRows() {
  // Explorer's order: letters before Han characters.
  return {{"letters before Han", {QStringLiteral("照片.jpg"), "b.jpg", "A.jpg"}, {"A.jpg", "b.jpg", QStringLiteral("照片.jpg")}}};
}

std::vector<fs::path> PlatformOtherSpellings(const fs::path& folder) {
  std::vector<fs::path> out{PathFromDisplay(DisplayText(folder).toUpper()), PathFromDisplay(DisplayText(folder).toLower())};
  if (const fs::path shortForm = ShortPathForm(folder); !shortForm.empty() && shortForm != folder) out.push_back(shortForm);
  return out;
}

// The computer, a virtual item without a path, holds the drives.
FixedEntryRow PlatformFixedEntry() { return {{fs::path(), L"C:\\"}, QStringLiteral("C:"), L"C:\\windows"}; }

std::vector<PathTextRow> PlatformPathTextRows() {
  // UTF-16 both ways: nothing is lost, a name outside GBK included; the "/"
  // of Qt's paths becomes "\".
  return {
      {L"C:\\用户\\照片\\", QStringLiteral("C:\\用户\\照片\\"), QStringLiteral("C:/用户/照片/")},
      {L"D:\\사진 \U0001F600\\", QStringLiteral("D:\\사진 \U0001F600\\"), QStringLiteral("D:\\사진 \U0001F600\\")},
  };
}

std::vector<FolderUrlRow> PlatformFolderUrlRows() {
  // The file manager gets the folder itself, a share's server as host.
  return {
      {L"C:\\用户\\照片\\", QStringLiteral("C:/用户/照片/"), QString(), QByteArray(), true},
      {L"D:\\사진 \U0001F600\\", QStringLiteral("D:/사진 \U0001F600/"), QString(), QByteArray(), false},
      {L"\\\\server\\share\\输出\\", QStringLiteral("//server/share/输出/"), QStringLiteral("server"), QByteArray(), false},
      {L"E:\\", QStringLiteral("E:/"), QString(), QByteArray(), false},
  };
}

// Windows names are UTF-16 text and always show as they are stored.
std::vector<EditedNameRow> PlatformEditedNameRows() { return {}; }

}  // namespace ui_test

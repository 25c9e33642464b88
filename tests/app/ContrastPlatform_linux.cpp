/*
 * Builds a caller-owned folder picker from a title and an empty path.
 */
#include "ContrastPlatform.h"

#include "ui/FolderPickerDialog.h"

std::unique_ptr<QWidget> MakeFolderPickerForTest(QWidget* owner) {
  return std::make_unique<TFolderPickerDialog>(owner, QStringLiteral("选择输出目录"), std::filesystem::path());
}

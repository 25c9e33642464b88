/*
 * Binds the three callbacks to the file-system functions; ListFolder's flag is true for subfolders
 * alone, false for files too.
 */
#include "ui/FolderSource.h"

namespace fs = std::filesystem;

FolderSource FolderSource::FileSystem() {
  return {[](const fs::path& folder, std::vector<FolderItem>& items) { return ListFolder(folder, true, items); },
          [](const fs::path& folder) { return HasSubfolders(folder); },
          [](const fs::path& folder, std::vector<FolderItem>& items) { return ListFolder(folder, false, items); }};
}

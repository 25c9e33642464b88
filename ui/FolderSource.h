// Where the folder tree and the photo list read folders: by default the
// file system (fileio/FolderList); tests give slow ones.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "fileio/FolderList.h"

// Called on helper threads (the tree's IndexForPath reads on the
// user-interface thread); each must be safe to call from any thread and
// outlive nothing it captures by reference.
struct FolderSource {
  // The folder's non-hidden subfolders (the tree).
  std::function<bool(const std::filesystem::path&, std::vector<FolderItem>&)> list;
  std::function<bool(const std::filesystem::path&)> hasSubfolders;
  // All its non-hidden entries, folders and files (the photo list).
  std::function<bool(const std::filesystem::path&, std::vector<FolderItem>&)> entries;
  static FolderSource FileSystem();
};

// One folder's entries as the browser and the folder picker see them, with
// each name's exact native bytes. Standard library and the system's calls
// only; the body lives in FolderList_<platform>.cpp.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

struct FolderItem {
  std::filesystem::path name;  // the entry's own name, as the system lists it
  bool isDir = false;          // a link counts as what it points to
};

// The folder's entries without hidden ones (names beginning with "."; on
// Windows also the hidden or system attribute, as Explorer hides them), in
// the order the file system gives them; only folders when
// foldersOnly. False when the folder cannot be read (then `items` is empty).
bool ListFolder(const std::filesystem::path& folder, bool foldersOnly, std::vector<FolderItem>& items);

// Whether the folder holds at least one non-hidden subfolder; stops at the
// first one found. False for a folder that cannot be read.
bool HasSubfolders(const std::filesystem::path& folder);

// Size in bytes and last write time (seconds since the epoch, UTC) of the
// entry `name` of `folder` (as ListFolder gave it), links followed. False
// when it cannot be asked.
struct EntryFacts {
  int64_t size = 0;
  int64_t modified = 0;
};
bool ReadEntryFacts(const std::filesystem::path& folder, const std::filesystem::path& name, EntryFacts& facts);

// Gives the entry `from` the new path `to` in the same folder, refusing an
// existing `to` (it is never replaced). False when the system refuses, and
// on Windows for a name with \ / : * ? " < > |.
bool RenameEntry(const std::filesystem::path& from, const std::filesystem::path& to);

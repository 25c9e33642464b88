// FolderList on Windows: FindFirstFileExW with UTF-16 names. Hidden are the
// entries with the hidden or system attribute, as Explorer hides them, and
// names beginning with "." (the replacement's temporaries and what POSIX
// tools leave behind), as on POSIX.
#include "fileio/FolderList.h"

#include <windows.h>

namespace fs = std::filesystem;

namespace {

bool IsHidden(const WIN32_FIND_DATAW& data) {
  return data.cFileName[0] == L'.' || (data.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
}

// folder + "\" + name as text (a root such as "E:\" already ends with one).
std::wstring Join(const fs::path& folder, const std::wstring& name) {
  std::wstring path = folder.native();
  if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
  return path + name;
}

// A drive without a medium answers with an error, not with the system's
// "insert a disk" box, while this lives.
struct QuietDriveErrors {
  DWORD previous = 0;
  QuietDriveErrors() { ::SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, &previous); }
  ~QuietDriveErrors() { ::SetThreadErrorMode(previous, nullptr); }
};

template <typename Visit>
bool ScanFolder(const fs::path& folder, bool foldersOnly, Visit visit) {
  const QuietDriveErrors quiet;
  WIN32_FIND_DATAW data{};
  const HANDLE find =
      ::FindFirstFileExW(Join(folder, L"*").c_str(), FindExInfoBasic, &data,
                         foldersOnly ? FindExSearchLimitToDirectories : FindExSearchNameMatch, nullptr,
                         FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;  // an empty drive root
  do {
    if (IsHidden(data)) continue;  // also "." and ".."
    if (!visit(data)) break;
  } while (::FindNextFileW(find, &data));
  ::FindClose(find);
  return true;
}

bool IsDir(const WIN32_FIND_DATAW& data) { return data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY; }

// FILETIME counts 100 ns from 1601-01-01 UTC.
int64_t UnixSeconds(const FILETIME& time) {
  const int64_t ticks = (int64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
  return ticks / 10000000 - 11644473600LL;
}

}  // namespace

bool ListFolder(const fs::path& folder, bool foldersOnly, std::vector<FolderItem>& items) {
  items.clear();
  return ScanFolder(folder, foldersOnly, [&](const WIN32_FIND_DATAW& data) {
    if (!foldersOnly || IsDir(data)) items.push_back({fs::path(data.cFileName), IsDir(data)});
    return true;
  });
}

bool HasSubfolders(const fs::path& folder) {
  bool found = false;
  ScanFolder(folder, true, [&](const WIN32_FIND_DATAW& data) {
    found = IsDir(data);
    return !found;
  });
  return found;
}

bool ReadEntryFacts(const fs::path& folder, const fs::path& name, EntryFacts& facts) {
  const QuietDriveErrors quiet;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExW(Join(folder, name.native()).c_str(), GetFileExInfoStandard, &data)) return false;
  facts.size = (int64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
  facts.modified = UnixSeconds(data.ftLastWriteTime);
  return true;
}

bool RenameEntry(const fs::path& from, const fs::path& to) {
  // A name Windows cannot hold is refused here rather than turned into a
  // stream name (":") or a path into another folder.
  const std::wstring name = to.filename().native();
  if (name.empty() || name.find_first_of(L"\\/:*?\"<>|") != std::wstring::npos) return false;
  // Without MOVEFILE_REPLACE_EXISTING an existing `to` is never replaced.
  return ::MoveFileW(from.c_str(), to.c_str()) != 0;
}

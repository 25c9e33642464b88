// The rows of the ui rules' tables that differ between desktops, one file
// per desktop (UiPlatform_<desktop>.cpp).
#pragma once

#include <filesystem>
#include <vector>
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace ui_test {

namespace fs = std::filesystem;

// Names and the order the desktop's file manager gives them.
struct NameOrderRow {
  const char* name;
  QStringList input;
  QStringList sorted;
};
std::vector<NameOrderRow> PlatformNameOrderRows();

// What stands under the desktop node: the entries from the desktop down to
// a volume (an empty path is a virtual item, one without a folder of its
// own, which stands first among its siblings), a part of the volume's display name
// ("" when the desktop shows none to check), and a folder reached through
// the volume.
struct FixedEntryRow {
  std::vector<fs::path> chain;
  QString volumeText;
  fs::path below;
};
FixedEntryRow PlatformFixedEntry();

// A path as its text shows it; `typed`, when not empty, is a text a person
// may type for it (the desktop's other separator included) that gives the
// path back. A path whose text loses characters never comes back.
struct PathTextRow {
  fs::path path;
  QString shown;
  QString typed;
};
std::vector<PathTextRow> PlatformPathTextRows();

// What the file manager gets for a folder: the address's local file and
// host; `encoded`, when not empty, the whole address as bytes; `exact`: the
// address is QUrl::fromLocalFile(localFile) itself.
struct FolderUrlRow {
  fs::path folder;
  QString localFile;
  QString host;
  QByteArray encoded;
  bool exact;
};
std::vector<FolderUrlRow> PlatformFolderUrlRows();

// In-place edits of a stored name that does not show as it is (bytes that
// are no UTF-8): the stored name, the text typed over its display text, and
// the name the edit gives (empty: refused). None where every name shows as
// it is stored (Windows' UTF-16 names).
struct EditedNameRow {
  const char* name;
  QByteArray stored;
  QString typed;
  QByteArray edited;
};
std::vector<EditedNameRow> PlatformEditedNameRows();

// Other spellings of an existing folder that the desktop takes for it:
// none on Linux, where names are exact; on Windows its text in capitals
// and in small letters, and its short name where the volume keeps one.
std::vector<fs::path> PlatformOtherSpellings(const fs::path& folder);

}  // namespace ui_test

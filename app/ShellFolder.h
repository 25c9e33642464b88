// File-system side of the photo browser: the name rules (hidden entries,
// the photo filter, the file manager's name order) and folder enumeration.
// No widgets; everything here is pure and cheap to test.
#pragma once

#include <vector>
#include <QByteArray>
#include <QCollator>
#include <QString>

// Names beginning with "." are hidden and never shown.
bool IsHiddenName(const QString& name);

// The text from the last "." of the name, the dot included; "" without one.
QString NameExtension(const QString& name);

// Names ending in ".jpg" or ".jpeg" in any ASCII letter case. The test is on
// the name alone, so a folder "f.jpg" passes too.
bool IsPhotoName(const QString& name);

// "选定 n 个图片,按住[Shift]或[Ctrl]键进行多选。"
QString SelectionStatusText(int selected);

// The file manager's name order: numeric ("IMG_2" < "IMG_10") and
// case-insensitive. Built on an explicit locale because Qt ignores numeric
// mode on the C locale, which is what CI runs with.
class NameOrder {
 public:
  NameOrder();
  int Compare(const QString& a, const QString& b) const;
  // Permutation that sorts the entries folders first, then by name; names
  // the collator finds equal keep a stable order by their code points.
  std::vector<int> SortedOrder(const std::vector<QString>& names, const std::vector<bool>& folders) const;

 private:
  QCollator collator_;
};

struct FolderEntry {
  QString name;
  bool isDir = false;
};

// Enumerates one folder without hidden entries, in the order the file system
// gives them. Symbolic links count as what they point to. Returns false when
// the folder cannot be read (then `entries` is empty).
bool EnumerateFolder(const QString& folder, bool foldersOnly, std::vector<FolderEntry>& entries);

// Whether the folder holds at least one non-hidden subfolder; stops at the
// first one found.
bool HasSubfolders(const QString& folder);

// folder + "/" + name, without doubling the separator of "/".
QString JoinPath(const QString& folder, const QString& name);

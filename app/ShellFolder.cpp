#include "app/ShellFolder.h"

#include <algorithm>
#include <memory>
#include <numeric>
#include <dirent.h>
#include <sys/stat.h>
#include <QCollatorSortKey>
#include <QFile>
#include <QLocale>

bool IsHiddenName(const QString& name) { return name.startsWith(QLatin1Char('.')); }

QString NameExtension(const QString& name) {
  const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
  const qsizetype slash = name.lastIndexOf(QLatin1Char('/'));
  if (dot < 0 || dot < slash) return QString();
  return name.mid(dot);
}

bool IsPhotoName(const QString& name) {
  // ASCII-only upper-casing, as the rule compares bytes, not letters.
  QByteArray ext = NameExtension(name).toLatin1();
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return ext == ".JPG" || ext == ".JPEG";
}

QString SelectionStatusText(int selected) {
  return QStringLiteral("选定 ") + QString::number(selected) + QStringLiteral(" 个图片,按住[Shift]或[Ctrl]键进行多选。");
}

NameOrder::NameOrder() : collator_(QLocale(QLocale::Chinese, QLocale::China)) {
  collator_.setNumericMode(true);
  collator_.setCaseSensitivity(Qt::CaseInsensitive);
}

int NameOrder::Compare(const QString& a, const QString& b) const {
  const int c = collator_.compare(a, b);
  if (c != 0) return c;
  return a.compare(b);
}

std::vector<int> NameOrder::SortedOrder(const std::vector<QString>& names, const std::vector<bool>& folders) const {
  // One sort key per name: comparing keys is a memcmp, far cheaper than
  // collating the two strings on every comparison.
  std::vector<QCollatorSortKey> keys;
  keys.reserve(names.size());
  for (const QString& name : names) keys.push_back(collator_.sortKey(name));
  std::vector<int> order(names.size());
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](int a, int b) {
    if (folders[size_t(a)] != folders[size_t(b)]) return bool(folders[size_t(a)]);
    const int c = keys[size_t(a)].compare(keys[size_t(b)]);
    if (c != 0) return c < 0;
    const int raw = names[size_t(a)].compare(names[size_t(b)]);
    return raw != 0 ? raw < 0 : a < b;
  });
  return order;
}

namespace {

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// d_type when the file system reports it; links and unknown types are
// resolved with stat, so a link to a folder counts as a folder.
bool EntryIsDir(int dirFd, const dirent* entry) {
  if (entry->d_type == DT_DIR) return true;
  if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN) return false;
  struct stat info {};
  return ::fstatat(dirFd, entry->d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

template <typename Visit>
bool ScanFolder(const QString& folder, Visit visit) {
  const QByteArray path = QFile::encodeName(folder);
  DirHandle dir(::opendir(path.constData()));
  if (!dir) return false;
  const int fd = ::dirfd(dir.get());
  while (const dirent* entry = ::readdir(dir.get())) {
    if (entry->d_name[0] == '.') continue;  // hidden, and "." and ".."
    if (!visit(fd, entry)) break;
  }
  return true;
}

}  // namespace

bool EnumerateFolder(const QString& folder, bool foldersOnly, std::vector<FolderEntry>& entries) {
  entries.clear();
  return ScanFolder(folder, [&](int fd, const dirent* entry) {
    const bool isDir = EntryIsDir(fd, entry);
    if (!foldersOnly || isDir) entries.push_back({QFile::decodeName(entry->d_name), isDir});
    return true;
  });
}

bool HasSubfolders(const QString& folder) {
  bool found = false;
  ScanFolder(folder, [&](int fd, const dirent* entry) {
    found = EntryIsDir(fd, entry);
    return !found;
  });
  return found;
}

QString JoinPath(const QString& folder, const QString& name) {
  if (folder.endsWith(QLatin1Char('/'))) return folder + name;
  return folder + QLatin1Char('/') + name;
}

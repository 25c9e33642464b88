/*
 * Builds a lazily read folder tree behind Qt's model interface. The constructor fills the root
 * node, which hangs under an invisible one; deeper nodes are filled by Populate, reached from the
 * view through fetchMore or from IndexForPath on its way down to a path. A QModelIndex carries a
 * raw Node pointer, which NodeOf and IndexOf convert, so nodes are only appended and live as long
 * as the model. Rows added after construction are announced around AddChild.
 */
#include "app/FolderTree.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStyle>

struct TFolderTreeModel::Node {
  QString name;
  QString path;
  Node* parent = nullptr;
  // Position in parent->children; it stays right because children are appended, never inserted
  // between others or removed.
  int row = 0;
  // Held by pointer, so a Node keeps its address when the vector grows and the indexes that point
  // to it stay usable.
  std::vector<std::unique_ptr<Node>> children;
  bool populated = false;
  mutable int hasSubfolders = -1;  // -1 not yet asked; cached once asked
};

TFolderTreeModel::TFolderTreeModel(QObject* parent)
    : QAbstractItemModel(parent), invisible_(std::make_unique<Node>()) {
  if (auto* style = QApplication::style()) {
    folderIcon_ = style->standardIcon(QStyle::SP_DirClosedIcon);
    desktopIcon_ = style->standardIcon(QStyle::SP_DesktopIcon);
  }
  // Marked as read so that canFetchMore is false for the invalid index. The root below is marked
  // too: this constructor fills it, and a later fetch would add rows of its own.
  invisible_->populated = true;
  Node* root = AddChild(invisible_.get(), DesktopDisplayName(), DesktopFolder());
  root->populated = true;

  // Fixed entries first, like a file manager's desktop: home, the file
  // system, then the other mounted volumes.
  const QString home = QDir::cleanPath(QDir::homePath());
  // For "/home/ann" the label is "ann"; a home of "/" has no file name and is labelled with the
  // whole path.
  AddChild(root, QFileInfo(home).fileName().isEmpty() ? home : QFileInfo(home).fileName(), home);
  AddChild(root, QStringLiteral("/"), QStringLiteral("/"));
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    const QString mount = volume.rootPath();
    // Real file systems only: a block device behind it, mounted on a folder
    // (containers bind single files such as /etc/hosts from the same device).
    if (!volume.isValid() || !volume.isReady() || mount == QLatin1String("/")) continue;
    if (!volume.device().startsWith("/dev/") || !QFileInfo(mount).isDir()) continue;
    if (mount.contains(QLatin1String("/."))) continue;
    AddChild(root, volume.displayName(), mount);
  }
  // The desktop's own folders; without a desktop folder the home node
  // already offers the root's.
  std::vector<FolderEntry> entries;
  if (QFileInfo(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation)).isDir() &&
      EnumerateFolder(root->path, true, entries)) {
    std::vector<QString> names;
    for (FolderEntry& e : entries) names.push_back(std::move(e.name));
    for (int i : order_.SortedOrder(names, std::vector<bool>(names.size(), true)))
      AddChild(root, names[size_t(i)], JoinPath(root->path, names[size_t(i)]));
  }
}

// Defined here because unique_ptr needs the full Node type to delete it.
TFolderTreeModel::~TFolderTreeModel() = default;

QString TFolderTreeModel::DesktopFolder() {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  if (!desktop.isEmpty() && QFileInfo(desktop).isDir()) return QDir::cleanPath(desktop);
  return QDir::cleanPath(QDir::homePath());
}

// Emits no signals: once a view may be attached, the caller has to bracket the call with
// beginInsertRows and endInsertRows.
TFolderTreeModel::Node* TFolderTreeModel::AddChild(Node* parent, const QString& name, const QString& path) {
  auto node = std::make_unique<Node>();
  node->name = name;
  node->path = path;
  node->parent = parent;
  node->row = int(parent->children.size());
  parent->children.push_back(std::move(node));
  return parent->children.back().get();
}

TFolderTreeModel::Node* TFolderTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : invisible_.get();
}

QModelIndex TFolderTreeModel::IndexOf(const Node* node) const {
  if (node == invisible_.get() || !node) return {};
  return createIndex(node->row, 0, const_cast<Node*>(node));
}

QModelIndex TFolderTreeModel::RootIndex() const { return IndexOf(invisible_->children.front().get()); }

QString TFolderTreeModel::PathOf(const QModelIndex& index) const { return index.isValid() ? NodeOf(index)->path : QString(); }

// Reads a folder at most once: the flag is set before the listing and the listing's success is not
// checked, so a folder that yields nothing, readable or not, is not tried again.
void TFolderTreeModel::Populate(Node* node) {
  if (node->populated) return;
  node->populated = true;
  std::vector<FolderEntry> entries;
  EnumerateFolder(node->path, true, entries);
  std::vector<QString> names;
  names.reserve(entries.size());
  for (FolderEntry& e : entries) names.push_back(std::move(e.name));
  const QModelIndex index = IndexOf(node);
  if (names.empty()) {
    // Loses its expand button.
    node->hasSubfolders = 0;
    emit dataChanged(index, index);
    return;
  }
  // Children exist only on nodes already populated, so the first new row is 0. The range is
  // inclusive: three names announce rows 0 to 2.
  beginInsertRows(index, 0, int(names.size()) - 1);
  for (int i : order_.SortedOrder(names, std::vector<bool>(names.size(), true)))
    AddChild(node, names[size_t(i)], JoinPath(node->path, names[size_t(i)]));
  endInsertRows();
}

QModelIndex TFolderTreeModel::IndexForPath(const QString& path) {
  const QString target = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
  if (!QFileInfo(target).isDir()) return {};
  const auto within = [](const QString& folder, const QString& p) {
    // The added slash keeps "/home/ann" from matching "/home/anna"; "/" is tested apart, because
    // "//" would match nothing.
    return p == folder || folder == QLatin1String("/") || p.startsWith(folder + QLatin1Char('/'));
  };
  // Start at the deepest of the root and its fixed entries that holds it;
  // on a tie the fixed entry wins (the root may stand for the home folder).
  Node* root = invisible_->children.front().get();
  Node* start = within(root->path, target) ? root : nullptr;
  for (const auto& child : root->children)
    if (within(child->path, target) && (!start || child->path.size() >= start->path.size())) start = child.get();
  if (!start) return {};

  Node* node = start;
  // Goes down one path component per turn, populating each node before looking among its children.
  // With node "/home/ann" and target "/home/ann/pics/2020", from is 10 and name is "pics".
  while (node->path != target) {
    Populate(node);
    const qsizetype from = node->path == QLatin1String("/") ? 1 : node->path.size() + 1;
    const QString name = target.mid(from).section(QLatin1Char('/'), 0, 0);
    const QString childPath = JoinPath(node->path, name);
    Node* next = nullptr;
    for (const auto& child : node->children)
      if (child->path == childPath) next = child.get();
    // The child can be missing because it is hidden or appeared after the node was read. It goes
    // last, out of name order, so the row numbers of its siblings stay right.
    if (!next) {
      const int row = int(node->children.size());
      beginInsertRows(IndexOf(node), row, row);
      next = AddChild(node, name, childPath);
      endInsertRows();
    }
    node = next;
  }
  return IndexOf(node);
}

QModelIndex TFolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  const Node* node = NodeOf(parent);
  if (column != 0 || row < 0 || row >= int(node->children.size())) return {};
  return createIndex(row, 0, node->children[size_t(row)].get());
}

QModelIndex TFolderTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid()) return {};
  return IndexOf(NodeOf(child)->parent);
}

int TFolderTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.column() > 0) return 0;
  return int(NodeOf(parent)->children.size());
}

int TFolderTreeModel::columnCount(const QModelIndex&) const { return 1; }

QVariant TFolderTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Node* node = NodeOf(index);
  if (role == Qt::DisplayRole) return node->name;
  if (role == Qt::ToolTipRole) return node->path;
  if (role == Qt::DecorationRole) return node->parent == invisible_.get() ? desktopIcon_ : folderIcon_;
  return {};
}

Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Decides on the expand button without filling the node: existing children settle it, a populated
// node without any is a leaf, and otherwise HasSubfolders is asked once and the answer kept.
bool TFolderTreeModel::hasChildren(const QModelIndex& parent) const {
  const Node* node = NodeOf(parent);
  if (!node->children.empty()) return true;
  if (node->populated) return false;
  if (node->hasSubfolders < 0) node->hasSubfolders = HasSubfolders(node->path) ? 1 : 0;
  return node->hasSubfolders == 1;
}

bool TFolderTreeModel::canFetchMore(const QModelIndex& parent) const { return !NodeOf(parent)->populated; }

void TFolderTreeModel::fetchMore(const QModelIndex& parent) { Populate(NodeOf(parent)); }

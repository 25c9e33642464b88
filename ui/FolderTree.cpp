#include "ui/FolderTree.h"

#include <system_error>
#include <QApplication>
#include <QDir>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStyle>

#include "fileio/PathText.h"
#include "ui/PathDisplay.h"

namespace fs = std::filesystem;

namespace {

// The view asks every row it lays out whether it has children, so among
// more siblings than this a folder is not opened just to answer: it keeps
// its expand button until it is expanded (and loses it then if empty).
constexpr size_t kSiblingsAskedExactly = 500;

bool IsFolder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}
}  // namespace

struct TFolderTreeModel::Node {
  QString name;
  fs::path path;
  Node* parent = nullptr;
  int row = 0;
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
  invisible_->populated = true;
  Node* root = AddChild(invisible_.get(), DesktopDisplayName(), DesktopFolder());
  root->populated = true;

  // Fixed entries first, like a file manager's desktop: home, the file
  // system, then the other mounted volumes.
  const fs::path home = PathFromDisplay(QDir::cleanPath(QDir::homePath()));
  AddChild(root, home.has_filename() ? DisplayText(home.filename()) : DisplayText(home), home);
  AddChild(root, QStringLiteral("/"), fs::path("/"));
  for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
    const QString mount = volume.rootPath();
    // Real file systems only: a block device behind it, mounted on a folder
    // (containers bind single files such as /etc/hosts from the same device).
    if (!volume.isValid() || !volume.isReady() || mount == QLatin1String("/")) continue;
    if (!volume.device().startsWith("/dev/") || !IsFolder(PathFromDisplay(mount))) continue;
    if (mount.contains(QLatin1String("/."))) continue;
    AddChild(root, volume.displayName(), PathFromDisplay(mount));
  }
  // The desktop's own folders; without a desktop folder the home node
  // already offers the root's.
  std::vector<FolderItem> items;
  if (IsFolder(PathFromDisplay(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation))) &&
      ListFolder(root->path, true, items))
    AddSortedChildren(root, std::move(items));
}

TFolderTreeModel::~TFolderTreeModel() = default;

fs::path TFolderTreeModel::DesktopFolder() {
  const fs::path desktop = PathFromDisplay(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
  if (!desktop.empty() && IsFolder(desktop)) return WithoutTrailingSeparator(desktop.lexically_normal());
  return WithoutTrailingSeparator(PathFromDisplay(QDir::homePath()).lexically_normal());
}

TFolderTreeModel::Node* TFolderTreeModel::AddChild(Node* parent, const QString& name, const fs::path& path) {
  auto node = std::make_unique<Node>();
  node->name = name;
  node->path = path;
  node->parent = parent;
  node->row = int(parent->children.size());
  parent->children.push_back(std::move(node));
  return parent->children.back().get();
}

void TFolderTreeModel::AddSortedChildren(Node* node, std::vector<FolderItem> items) {
  std::vector<QString> names;
  names.reserve(items.size());
  for (const FolderItem& item : items) names.push_back(DisplayText(item.name));
  for (int i : order_.SortedOrder(names, std::vector<bool>(names.size(), true)))
    AddChild(node, names[size_t(i)], node->path / items[size_t(i)].name);
}

TFolderTreeModel::Node* TFolderTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : invisible_.get();
}

QModelIndex TFolderTreeModel::IndexOf(const Node* node) const {
  if (node == invisible_.get() || !node) return {};
  return createIndex(node->row, 0, const_cast<Node*>(node));
}

QModelIndex TFolderTreeModel::RootIndex() const { return IndexOf(invisible_->children.front().get()); }

fs::path TFolderTreeModel::PathOf(const QModelIndex& index) const {
  return index.isValid() ? NodeOf(index)->path : fs::path();
}

void TFolderTreeModel::Populate(Node* node) {
  if (node->populated) return;
  node->populated = true;
  std::vector<FolderItem> items;
  ListFolder(node->path, true, items);
  const QModelIndex index = IndexOf(node);
  if (items.empty()) {
    // Loses its expand button.
    node->hasSubfolders = 0;
    emit dataChanged(index, index);
    return;
  }
  beginInsertRows(index, 0, int(items.size()) - 1);
  AddSortedChildren(node, std::move(items));
  endInsertRows();
}

QModelIndex TFolderTreeModel::IndexForPath(const fs::path& path) {
  std::error_code ec;
  const fs::path target = WithoutTrailingSeparator(fs::absolute(path, ec).lexically_normal());
  if (ec || !IsFolder(target)) return {};
  // Whether p is folder or lies inside it, compared by path elements.
  const auto within = [](const fs::path& folder, const fs::path& p) {
    auto f = folder.begin(), q = p.begin();
    for (; f != folder.end() && q != p.end(); ++f, ++q) {
      if (f->empty()) return true;  // folder's trailing separator
      if (*f != *q) return false;
    }
    return f == folder.end();
  };
  // Start at the deepest of the root and its fixed entries that holds it;
  // on a tie the fixed entry wins (the root may stand for the home folder).
  Node* root = invisible_->children.front().get();
  Node* start = within(root->path, target) ? root : nullptr;
  for (const auto& child : root->children)
    if (within(child->path, target) && (!start || child->path.native().size() >= start->path.native().size()))
      start = child.get();
  if (!start) return {};

  Node* node = start;
  while (node->path != target) {
    Populate(node);
    const fs::path name = *target.lexically_relative(node->path).begin();
    const fs::path childPath = node->path / name;
    Node* next = nullptr;
    for (const auto& child : node->children)
      if (child->path == childPath) next = child.get();
    if (!next) {
      const int row = int(node->children.size());
      beginInsertRows(IndexOf(node), row, row);
      next = AddChild(node, DisplayText(name), childPath);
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
  if (role == Qt::ToolTipRole) return DisplayText(node->path);
  if (role == Qt::DecorationRole) return node->parent == invisible_.get() ? desktopIcon_ : folderIcon_;
  return {};
}

Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

bool TFolderTreeModel::hasChildren(const QModelIndex& parent) const {
  const Node* node = NodeOf(parent);
  if (!node->children.empty()) return true;
  if (node->populated) return false;
  if (node->hasSubfolders < 0) {
    if (node->parent && node->parent->children.size() > kSiblingsAskedExactly) return true;
    node->hasSubfolders = HasSubfolders(node->path) ? 1 : 0;
  }
  return node->hasSubfolders == 1;
}

bool TFolderTreeModel::canFetchMore(const QModelIndex& parent) const { return !NodeOf(parent)->populated; }

void TFolderTreeModel::fetchMore(const QModelIndex& parent) { Populate(NodeOf(parent)); }

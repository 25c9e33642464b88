#include "ui/FolderTree.h"

#include <system_error>
#include <QDir>

#include "fileio/PathText.h"
#include "ui/Desktop.h"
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
  bool fixed = false;              // the root or one of the platform's fixed entries
  QString virtualName;             // a virtual entry's parsing name
  mutable int hasSubfolders = -1;  // -1 not yet asked; cached once asked
  mutable bool iconKnown = false;
  mutable QIcon icon;
};

TFolderTreeModel::TFolderTreeModel(QObject* parent)
    : QAbstractItemModel(parent), invisible_(std::make_unique<Node>()) {
  invisible_->populated = true;
  Node* root = AddChild(invisible_.get(), DesktopDisplayName(), DesktopFolder());
  root->populated = true;
  root->fixed = true;
  root->icon = folder_roots::DesktopIcon();
  root->iconKnown = true;

  // Fixed entries first, like a file manager's desktop.
  for (const folder_roots::Entry& entry : folder_roots::FixedEntries()) AddFixed(root, entry);
  // The desktop's own folders; without a desktop folder the home node
  // already offers the root's.
  std::vector<FolderItem> items;
  if (!::DesktopFolder().empty() && ListFolder(root->path, true, items))
    AddSortedChildren(root, std::move(items));
}

TFolderTreeModel::~TFolderTreeModel() = default;

fs::path TFolderTreeModel::DesktopFolder() {
  const fs::path desktop = ::DesktopFolder();
  if (!desktop.empty()) return desktop;
  return WithoutTrailingSeparator(PathFromDisplay(QDir::homePath()).lexically_normal());
}

void TFolderTreeModel::AddFixed(Node* parent, const folder_roots::Entry& entry) {
  Node* node = AddChild(parent, entry.name, entry.path);
  node->fixed = true;
  node->icon = entry.icon;
  node->iconKnown = true;
  node->virtualName = entry.virtualName;
  if (entry.path.empty()) {
    // A virtual item: its children are given, never read.
    node->populated = true;
    for (const folder_roots::Entry& child : entry.children) AddFixed(node, child);
  }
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

QString TFolderTreeModel::VirtualNameOf(const QModelIndex& index) const {
  return index.isValid() ? NodeOf(index)->virtualName : QString();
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
  // Start at the deepest of the root and the fixed entries that holds it;
  // on a tie the fixed entry wins (the root may stand for the home folder).
  Node* root = invisible_->children.front().get();
  Node* start = within(root->path, target) ? root : nullptr;
  std::vector<Node*> fixed;
  for (const auto& child : root->children) fixed.push_back(child.get());
  for (size_t i = 0; i < fixed.size(); ++i) {
    Node* entry = fixed[i];
    if (!entry->fixed) continue;
    if (entry->path.empty()) {
      for (const auto& child : entry->children) fixed.push_back(child.get());
      continue;
    }
    if (within(entry->path, target) && (!start || entry->path.native().size() >= start->path.native().size()))
      start = entry;
  }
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
  if (role == Qt::ToolTipRole) return node->path.empty() ? node->name : DisplayText(node->path);
  if (role == Qt::DecorationRole) {
    if (!node->iconKnown) {
      node->icon = folder_roots::FolderIcon(node->path);
      node->iconKnown = true;
    }
    return node->icon;
  }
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

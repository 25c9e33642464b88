#include "ui/FolderTree.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <QDir>
#include <QMetaObject>
#include <QTimer>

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

FolderSource FolderSource::FileSystem() {
  return {[](const fs::path& folder, std::vector<FolderItem>& items) { return ListFolder(folder, true, items); },
          [](const fs::path& folder) { return HasSubfolders(folder); }};
}

// The model as its helper threads see it: cleared when the model goes, so
// that a thread still waiting for a drive then tells nobody. A call is
// queued to the model only while it holds the lock, and a queued call dies
// with the model.
struct TFolderTreeModel::Inbox {
  std::mutex mutex;
  TFolderTreeModel* model = nullptr;

  // Queues call(model) to the model's thread, if there is a model still.
  template <class Call>
  void Post(Call call) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!model) return;
    TFolderTreeModel* to = model;
    QMetaObject::invokeMethod(to, [to, call = std::move(call)]() mutable { call(to); }, Qt::QueuedConnection);
  }
};

namespace {
// Runs `work` on a thread of its own that nobody waits for: a listing
// blocked on a disconnected drive may outlive the window. Nothing escapes.
template <class Work>
void RunDetached(Work work) {
  try {
    std::thread([work = std::move(work)]() mutable {
      try {
        work();
      } catch (...) {
        // A failed listing shows as an empty folder: nothing arrives.
      }
    }).detach();
  } catch (...) {
    // No thread to be had: the node stays expandable, unread.
  }
}
}  // namespace

struct TFolderTreeModel::Node {
  QString name;
  fs::path path;
  Node* parent = nullptr;
  int row = 0;
  std::vector<std::unique_ptr<Node>> children;
  bool populated = false;
  bool listing = false;            // a helper thread reads its folder
  bool fixed = false;              // the root or one of the platform's fixed entries
  QString virtualName;             // a virtual entry's parsing name
  int hasSubfolders = -1;          // -1 not known yet, 0 or 1
  mutable bool iconKnown = false;
  mutable QIcon icon;
};

TFolderTreeModel::TFolderTreeModel(QObject* parent, FolderSource source)
    : QAbstractItemModel(parent),
      invisible_(std::make_unique<Node>()),
      source_(std::move(source)),
      inbox_(std::make_shared<Inbox>()) {
  inbox_->model = this;
  invisible_->populated = true;
  Node* root = AddChild(invisible_.get(), DesktopDisplayName(), DesktopFolder());
  root->populated = true;
  root->fixed = true;
  root->icon = folder_roots::DesktopIcon();
  root->iconKnown = true;

  // Fixed entries first, like a file manager's desktop.
  for (const folder_roots::Entry& entry : folder_roots::FixedEntries()) AddFixed(root, entry);
  // The desktop's own folders, read at once (the user's own folder); without
  // a desktop folder the home node already offers the root's.
  std::vector<FolderItem> items;
  if (!::DesktopFolder().empty() && source_.list(root->path, items)) AddSortedChildren(root, std::move(items));
  // Which of the root's folders have folders of their own is asked behind.
  std::vector<Node*> unknown;
  for (const auto& child : root->children)
    if (!child->path.empty() && child->hasSubfolders < 0 && !child->populated) unknown.push_back(child.get());
  Probe(std::move(unknown));
}

TFolderTreeModel::~TFolderTreeModel() {
  std::lock_guard<std::mutex> lock(inbox_->mutex);
  inbox_->model = nullptr;
}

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
  node->hasSubfolders = entry.hasSubfolders;
  if (entry.lookLater) StartLook(node);
  if (entry.path.empty()) {
    // A virtual item: its children are given, never read.
    node->populated = true;
    for (const folder_roots::Entry& child : entry.children) AddFixed(node, child);
  }
}

// Appends without telling the view. Once a view is attached, the caller must wrap it in
// beginInsertRows and endInsertRows.
TFolderTreeModel::Node* TFolderTreeModel::AddChild(Node* parent, const QString& name, const fs::path& path) {
  auto node = std::make_unique<Node>();
  node->name = name;
  node->path = path;
  node->parent = parent;
  node->row = int(parent->children.size());
  parent->children.push_back(std::move(node));
  return parent->children.back().get();
}

std::vector<TFolderTreeModel::Node*> TFolderTreeModel::AddSortedChildren(Node* node, std::vector<FolderItem> items) {
  std::vector<QString> names;
  names.reserve(items.size());
  for (const FolderItem& item : items) names.push_back(DisplayText(item.name));
  std::vector<Node*> added(items.size(), nullptr);
  for (int i : order_.SortedOrder(names, std::vector<bool>(names.size(), true)))
    added[size_t(i)] = AddChild(node, names[size_t(i)], node->path / items[size_t(i)].name);
  return added;
}

namespace {
// Answers gathered within this of the last message wait for the next one.
constexpr auto kAnswerGap = std::chrono::milliseconds(50);
}  // namespace

void TFolderTreeModel::StartListing(Node* node) {
  node->listing = true;
  const quint64 id = nextRequest_++;
  requests_[id].node = node;
  RunDetached([inbox = inbox_, source = source_, id, folder = node->path] {
    Result result;
    result.withItems = true;
    source.list(folder, result.items);
    // Among many siblings none is opened just to draw its button: they stay
    // expandable until expanded.
    std::vector<fs::path> probed;
    if (result.items.size() <= kSiblingsAskedExactly)
      for (const FolderItem& item : result.items) probed.push_back(folder / item.name);
    result.final = probed.empty();
    inbox->Post([id, result](TFolderTreeModel* model) { model->Apply(id, result); });
    if (!probed.empty()) AskSubfolders(inbox, source, id, probed);
  });
}

void TFolderTreeModel::AskSubfolders(const std::shared_ptr<Inbox>& inbox, const FolderSource& source, quint64 id,
                                     const std::vector<fs::path>& folders) {
  Result result;
  result.subfolders.assign(folders.size(), -1);
  auto posted = std::chrono::steady_clock::now();
  bool unposted = false;
  for (size_t i = 0; i < folders.size(); ++i) {
    // What is known goes ahead of a folder that may keep the thread waiting.
    if (unposted && std::chrono::steady_clock::now() - posted >= kAnswerGap) {
      inbox->Post([id, result](TFolderTreeModel* model) { model->Apply(id, result); });
      posted = std::chrono::steady_clock::now();
      unposted = false;
    }
    result.subfolders[i] = source.hasSubfolders(folders[i]) ? 1 : 0;
    unposted = true;
  }
  result.final = true;
  inbox->Post([id, result = std::move(result)](TFolderTreeModel* model) { model->Apply(id, result); });
}

void TFolderTreeModel::Probe(std::vector<Node*> nodes) {
  if (nodes.empty()) return;
  const quint64 id = nextRequest_++;
  std::vector<fs::path> paths;
  for (const Node* node : nodes) paths.push_back(node->path);
  requests_[id].probed = std::move(nodes);
  RunDetached([inbox = inbox_, source = source_, id, paths = std::move(paths)] {
    AskSubfolders(inbox, source, id, paths);
  });
}

void TFolderTreeModel::StartLook(Node* node) {
  RunDetached([inbox = inbox_, node, path = node->path] {
    folder_roots::Look look = folder_roots::SlowLook(path);
    inbox->Post([node, look = std::move(look)](TFolderTreeModel* model) { model->ApplyLook(node, look); });
  });
}

void TFolderTreeModel::ApplyLook(Node* node, const folder_roots::Look& look) {
  if (!look.name.isEmpty()) node->name = look.name;
  const QIcon icon = folder_roots::IconOfLook(look);
  if (!icon.isNull()) node->icon = icon;
  const QModelIndex index = IndexOf(node);
  emit dataChanged(index, index);
}

void TFolderTreeModel::ShowChildren(quint64 id) {
  const auto found = requests_.find(id);
  if (found == requests_.end()) return;
  Request& request = found->second;
  Node* node = request.node;
  if (!node || request.shown) return;
  request.shown = true;
  node->listing = false;
  // IndexForPath may have read the folder meanwhile: that reading stands.
  if (node->populated) return;
  node->populated = true;
  const QModelIndex index = IndexOf(node);
  if (request.items.empty()) {
    // Loses its expand button.
    node->hasSubfolders = 0;
    emit dataChanged(index, index);
    return;
  }
  beginInsertRows(index, 0, int(request.items.size()) - 1);
  std::vector<Node*> added = AddSortedChildren(node, std::move(request.items));
  endInsertRows();
  // The probed folders are the listed ones, in the listing's order.
  if (added.size() <= kSiblingsAskedExactly) request.probed = std::move(added);
  TakeAnswers(request);
}

void TFolderTreeModel::TakeAnswers(Request& request) {
  for (size_t i = 0; i < request.answers.size() && i < request.probed.size(); ++i) {
    Node* node = request.probed[i];
    if (request.answers[i] < 0 || node->hasSubfolders >= 0 || node->populated) continue;
    node->hasSubfolders = request.answers[i];
    // Only a node without subfolders changes: it loses its expand button.
    if (node->hasSubfolders == 0) {
      const QModelIndex index = IndexOf(node);
      emit dataChanged(index, index);
    }
  }
}

void TFolderTreeModel::Apply(quint64 id, const Result& result) {
  const auto found = requests_.find(id);
  if (found == requests_.end()) return;
  Request& request = found->second;
  request.answers.resize(std::max(request.answers.size(), result.subfolders.size()), -1);
  for (size_t i = 0; i < result.subfolders.size(); ++i)
    if (result.subfolders[i] >= 0) request.answers[i] = result.subfolders[i];
  if (result.withItems) {
    request.items = result.items;
    // The children wait a moment for their answers, so that few buttons
    // show and go again; then they show with what is known.
    if (!result.final) QTimer::singleShot(kProbeWait, this, [this, id] { ShowChildren(id); });
  }
  if (!request.node || request.shown) TakeAnswers(request);
  if (result.final) {
    ShowChildren(id);
    requests_.erase(id);
  }
}

// An invalid index means the invisible root, as Qt uses it for the top level.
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
  source_.list(node->path, items);
  const QModelIndex index = IndexOf(node);
  if (items.empty()) {
    // Loses its expand button.
    node->hasSubfolders = 0;
    emit dataChanged(index, index);
    return;
  }
  beginInsertRows(index, 0, int(items.size()) - 1);
  std::vector<Node*> added = AddSortedChildren(node, std::move(items));
  endInsertRows();
  if (added.size() <= kSiblingsAskedExactly) Probe(std::move(added));
}

QModelIndex TFolderTreeModel::IndexForPath(const fs::path& path) {
  std::error_code ec;
  const fs::path given = WithoutTrailingSeparator(fs::absolute(path, ec).lexically_normal());
  if (ec || !IsFolder(given)) return {};
  // Other letter case or a short name on Windows finds the same node.
  const fs::path target = SpelledAsStored(given);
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
  std::vector<Node*> added;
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
      added.push_back(next);
    }
    node = next;
  }
  Probe(std::move(added));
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
  // Not known yet (being asked, or among too many siblings): expandable.
  return node->hasSubfolders != 0;
}

bool TFolderTreeModel::canFetchMore(const QModelIndex& parent) const {
  const Node* node = NodeOf(parent);
  return !node->populated && !node->listing;
}

void TFolderTreeModel::fetchMore(const QModelIndex& parent) {
  Node* node = NodeOf(parent);
  if (node->populated || node->listing) return;
  StartListing(node);
}

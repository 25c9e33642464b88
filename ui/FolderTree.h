// The folder tree's model, shared by the main window's tree and the folder
// picker: one root node for the desktop, under it the platform's fixed
// entries (ui/FolderRoots.h: home, "/" and the mounted volumes on Linux;
// the computer with its drives on Windows) and the desktop's own
// subfolders. Folders only, hidden
// ones left out; a node's children are read the first time the view expands
// it (fetchMore) and never again. Each node keeps its folder's exact path;
// only its caption is display text.
//
// Reading never holds up the window: a slow or disconnected medium may
// take seconds for one listing. fetchMore starts the listing on a helper
// thread and returns; the node shows as expandable meanwhile, and its
// children arrive on the user-interface thread as a queued call carrying
// the listing. Whether each child has subfolders is asked on that thread
// too, after the listing: what it knows within kProbeWait comes with the
// children, the rest follows; a child not known yet shows as expandable.
// A drive's name and icon from the shell, which read its medium, come the
// same way (folder_roots::Entry::lookLater). A listing still running when
// the model goes is left to end on its own and its result dropped. Only IndexForPath, asked for one path, reads
// the folders on its way at once.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <vector>
#include <QAbstractItemModel>
#include <QIcon>
#include <QString>

#include "fileio/FolderList.h"
#include "ui/FolderRoots.h"
#include "ui/NameOrder.h"

// Where the tree reads folders: by default the file system
// (fileio/FolderList); tests give slow ones. Called on helper threads
// (IndexForPath's reads on the user-interface thread); both must be safe
// to call from any thread and outlive nothing they capture by reference.
struct FolderSource {
  std::function<bool(const std::filesystem::path&, std::vector<FolderItem>&)> list;
  std::function<bool(const std::filesystem::path&)> hasSubfolders;
  static FolderSource FileSystem();
};

class TFolderTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit TFolderTreeModel(QObject* parent = nullptr, FolderSource source = FolderSource::FileSystem());
  ~TFolderTreeModel() override;

  // The desktop folder when it exists, else the home folder: the folder whose
  // photos the root node shows (ui/Desktop.h).
  static std::filesystem::path DesktopFolder();
  static QString DesktopDisplayName() { return QStringLiteral("桌面"); }

  QModelIndex RootIndex() const;
  // The node's folder; empty for an invalid index and for a virtual node
  // (the computer), which holds no photos.
  std::filesystem::path PathOf(const QModelIndex& index) const;
  // A virtual node's parsing name (folder_roots::Entry); empty for a folder.
  QString VirtualNameOf(const QModelIndex& index) const;

  // Node of an absolute folder path, reading and creating the nodes on the
  // way (a hidden folder gets a node of its own this way), at once, on this
  // thread. Invalid for a path that is no folder.
  QModelIndex IndexForPath(const std::filesystem::path& path);

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  // Starts reading the node's folder on a helper thread; returns at once.
  void fetchMore(const QModelIndex& parent) override;

  // Whether a listing or a question about subfolders is still running.
  bool IsReading() const { return !requests_.empty(); }

  // How long a listing waits for its children's subfolder answers before
  // it shows the children without the rest.
  static constexpr std::chrono::milliseconds kProbeWait{200};

 private:
  struct Node;
  struct Inbox;
  // What a helper thread hands back: the listing (with `withItems`) and
  // the subfolder answers known so far, one per probed folder (-1 not yet).
  struct Result {
    bool withItems = false;
    std::vector<FolderItem> items;
    std::vector<signed char> subfolders;
    bool final = false;
  };
  // A running request: the node being listed (none for questions alone),
  // its listing until the children show, the answers known so far, one
  // per probed folder (-1 not yet), and the nodes of those folders.
  struct Request {
    Node* node = nullptr;
    bool shown = false;
    std::vector<FolderItem> items;
    std::vector<signed char> answers;
    std::vector<Node*> probed;
  };
  Node* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const Node* node) const;
  void Populate(Node* node);
  Node* AddChild(Node* parent, const QString& name, const std::filesystem::path& path);
  void AddFixed(Node* parent, const folder_roots::Entry& entry);
  // The node's folders, sorted in the file manager's order; the new nodes
  // in the order of `items`.
  std::vector<Node*> AddSortedChildren(Node* node, std::vector<FolderItem> items);
  // Asks on a helper thread whether these nodes have subfolders.
  void Probe(std::vector<Node*> nodes);
  void StartListing(Node* node);
  void StartLook(Node* node);
  // On a helper thread: whether each folder has subfolders, sent to
  // request `id` as the answers come.
  static void AskSubfolders(const std::shared_ptr<Inbox>& inbox, const FolderSource& source, quint64 id,
                            const std::vector<std::filesystem::path>& folders);
  void Apply(quint64 id, const Result& result);
  void ShowChildren(quint64 id);
  void TakeAnswers(Request& request);
  void ApplyLook(Node* node, const folder_roots::Look& look);

  std::unique_ptr<Node> invisible_;  // holds the one root node
  NameOrder order_;
  FolderSource source_;
  std::shared_ptr<Inbox> inbox_;
  quint64 nextRequest_ = 1;
  std::map<quint64, Request> requests_;
};

// The folder tree's model, shared by the main window's tree and the folder
// picker: one root node for the desktop, under it the platform's fixed
// entries (ui/FolderRoots.h: home, "/" and the mounted volumes on Linux;
// the computer with its drives on Windows) and the desktop's own
// subfolders. Folders only, hidden
// ones left out; a node's children are read the first time the view expands
// it (fetchMore) and never again. Each node keeps its folder's exact path;
// only its caption is display text.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>
#include <QAbstractItemModel>
#include <QIcon>
#include <QString>

#include "fileio/FolderList.h"
#include "ui/FolderRoots.h"
#include "ui/NameOrder.h"

class TFolderTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit TFolderTreeModel(QObject* parent = nullptr);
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
  // way (a hidden folder gets a node of its own this way). Invalid for a
  // path that is no folder.
  QModelIndex IndexForPath(const std::filesystem::path& path);

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

 private:
  struct Node;
  Node* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(const Node* node) const;
  void Populate(Node* node);
  Node* AddChild(Node* parent, const QString& name, const std::filesystem::path& path);
  void AddFixed(Node* parent, const folder_roots::Entry& entry);
  // The node's folders, read once and sorted in the file manager's order.
  void AddSortedChildren(Node* node, std::vector<FolderItem> items);

  std::unique_ptr<Node> invisible_;  // holds the one root node
  NameOrder order_;
};

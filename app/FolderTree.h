// The folder tree's model: one root node for the desktop, under it the home
// folder, "/", the mounted volumes and the desktop's own subfolders. Folders
// only, hidden ones left out; a node's children are read the first time the
// view expands it (fetchMore) and never again.
#pragma once

#include <memory>
#include <vector>
#include <QAbstractItemModel>
#include <QIcon>
#include <QString>

#include "app/ShellFolder.h"

class TFolderTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit TFolderTreeModel(QObject* parent = nullptr);
  ~TFolderTreeModel() override;

  // The desktop folder when it exists, else the home folder: the folder whose
  // photos the root node shows.
  static QString DesktopFolder();
  static QString DesktopDisplayName() { return QStringLiteral("桌面"); }

  QModelIndex RootIndex() const;
  QString PathOf(const QModelIndex& index) const;

  // Node of an absolute folder path, reading and creating the nodes on the
  // way (a hidden folder gets a node of its own this way). Invalid for a
  // path that is no folder.
  QModelIndex IndexForPath(const QString& path);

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
  Node* AddChild(Node* parent, const QString& name, const QString& path);

  std::unique_ptr<Node> invisible_;  // holds the one root node
  NameOrder order_;
  QIcon folderIcon_;
  QIcon desktopIcon_;
};

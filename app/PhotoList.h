// The photo list's model: one folder's photos (and folders whose names pass
// the photo filter), sorted folders first and then by name. Rows are plain
// records; cells are formatted only when a view asks for them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>
#include <QAbstractTableModel>
#include <QIcon>
#include <QString>

#include "app/ShellFolder.h"
#include "ui/NameOrder.h"

struct PhotoRow {
  std::filesystem::path file;  // the entry's name as listed, bytes kept
  QString name;                // its display text
  bool isDir = false;
  int64_t size = 0;      // bytes; folders 0
  int64_t modified = 0;  // last write, seconds since the epoch (UTC)
};

class TPhotoListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { kName, kSize, kType, kModified, kColumnCount };
  // Column widths in characters, measured in the letter "X" of the list's font.
  static int ColumnChars(int column);

  explicit TPhotoListModel(QObject* parent = nullptr);

  // Replaces the rows with the folder's accepted entries (a model reset, so
  // no row stays selected). Returns how many non-hidden entries the folder
  // offered before filtering; an unreadable folder offers 0 and lists none.
  int Fill(const std::filesystem::path& folder);

  const std::filesystem::path& Folder() const { return folder_; }
  const PhotoRow& Row(int row) const { return rows_[size_t(row)]; }
  std::filesystem::path PathOf(int row) const { return folder_ / rows_[size_t(row)].file; }

  // Renames the row's file inside the folder to the typed name; the row
  // keeps its place and takes the new name. Throws std::runtime_error "Rename to <name> failed"
  // when the name leaves the folder or the file system refuses. An empty
  // name or the old one changes nothing.
  void Rename(int row, const QString& newName);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // In-place edit of the Name column; a refused rename goes to the default
  // error box and the row keeps its name.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

 private:
  std::filesystem::path folder_;
  std::vector<PhotoRow> rows_;
  NameOrder order_;
  QIcon folderIcon_;
  QIcon fileIcon_;
};

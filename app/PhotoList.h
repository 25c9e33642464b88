// The photo list's model: one folder's photos (and folders whose names pass
// the photo filter), sorted folders first and then by name. Rows are plain
// records; cells are formatted only when a view asks for them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>
#include <QAbstractTableModel>
#include <QIcon>
#include <QString>

#include "app/ShellFolder.h"
#include "app/ShellFolderView.h"
#include "ui/NameOrder.h"

struct PhotoRow {
  std::filesystem::path file;  // the entry's name as listed, bytes kept
  QString name;                // its text: the parsing name, which the filter and the order use
  bool isDir = false;
  int64_t size = 0;      // bytes; folders 0
  int64_t modified = 0;  // last write, seconds since the epoch (UTC)
};

// Columns: the shell's own for the folder where it has them (Windows),
// else the fallback below for a file-system folder and "Name" alone for a
// virtual one. Column 0 is the name in every case.
class TPhotoListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // The fallback columns.
  enum Column { kName, kSize, kType, kModified, kColumnCount };
  // Width of a column of the current folder in characters, measured in the
  // letter "X" of the list's font.
  int ColumnChars(int column) const;

  // How a folder's shell view is found (given the folder's path or a
  // virtual folder's parsing name); tests give one that finds none to see
  // the fallback on every platform.
  using ShellViewSource = std::function<std::unique_ptr<ShellFolderView>(const std::filesystem::path&)>;
  explicit TPhotoListModel(QObject* parent = nullptr, ShellViewSource shellViews = &ShellFolderView::Open);
  ~TPhotoListModel() override;

  // Replaces the rows with the folder's accepted entries (a model reset, so
  // no row stays selected). Returns how many non-hidden entries the folder
  // offered before filtering; an unreadable folder offers 0 and lists none.
  // A virtual folder (no path; Windows' computer) lists no rows and takes
  // the shell's columns of `virtualName`, its parsing name, where it has any.
  int Fill(const std::filesystem::path& folder, const QString& virtualName = QString());

  const std::filesystem::path& Folder() const { return folder_; }
  const QString& VirtualName() const { return virtualName_; }
  const PhotoRow& Row(int row) const { return rows_[size_t(row)]; }
  std::filesystem::path PathOf(int row) const { return folder_ / rows_[size_t(row)].file; }

  // Renames the row's file inside the folder to the typed display name
  // (an extension the display name hides is kept); the row keeps its place
  // and takes the new name. Throws std::runtime_error "Rename to <typed>
  // failed" when the name leaves the folder or the file system refuses. An
  // empty name or the old one changes nothing.
  void Rename(int row, const QString& typed);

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
  QString virtualName_;
  std::vector<PhotoRow> rows_;
  ShellViewSource shellViews_;
  std::unique_ptr<ShellFolderView> shell_;  // the current folder's, if the shell has one
  NameOrder order_;
  QIcon folderIcon_;
  QIcon fileIcon_;
};

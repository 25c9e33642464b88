// The photo list's model: one folder's photos (and folders whose names pass
// the photo filter), sorted folders first and then by name. Rows are plain
// records; cells are formatted only when a view asks for them.
//
// A folder is listed on a helper thread (ui/HelperThread.h), as the folder
// tree lists: a slow or disconnected drive may take seconds. Fill waits for
// it a moment (kListWait), so that an ordinary folder's rows are in when it
// returns; a slower listing goes on behind, the list stays empty meanwhile,
// and its rows arrive on the user-interface thread as a queued call
// carrying them, dropped when another Fill came first or the model has
// gone. Nobody waits for a listing that never ends.
#pragma once

#include <chrono>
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
#include "ui/FolderSource.h"
#include "ui/HelperThread.h"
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
  // Where folders are listed (FolderSource::entries).
  explicit TPhotoListModel(QObject* parent = nullptr, ShellViewSource shellViews = &ShellFolderView::Open,
                           FolderSource folders = FolderSource::FileSystem());
  ~TPhotoListModel() override;

  // How long Fill waits for a listing before it lets it go on behind.
  static constexpr std::chrono::milliseconds kListWait{100};
  // What Fill returns for a listing that goes on behind.
  static constexpr int kListedLater = -1;

  // Replaces the rows with the folder's accepted entries (a model reset, so
  // no row stays selected), then emits Listed. Returns how many non-hidden
  // entries the folder offered before filtering; an unreadable folder offers
  // 0 and lists none. A listing not done within kListWait returns
  // kListedLater instead: the rows are gone at once and Folder() is the new
  // folder, and the rows (the same as in time) come with Listed later,
  // unless another Fill comes first. A virtual folder (no path; Windows'
  // computer) lists no rows, at once, and takes the shell's columns of
  // `virtualName`, its parsing name, where it has any.
  int Fill(const std::filesystem::path& folder, const QString& virtualName = QString());
  // Whether a listing goes on behind (its rows are still to come).
  bool IsListing() const { return listing_ != 0; }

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

 signals:
  // A refill's rows are in, with the number of entries the folder offered.
  void Listed(int offered);

 private:
  // What a listing hands back from its helper thread: the accepted entries
  // with their facts, in the order listed (no Qt on that thread: it may
  // still run while the program ends).
  struct Listing {
    int offered = 0;
    std::vector<PhotoRow> rows;
  };
  using Inbox = HelperInbox<TPhotoListModel>;
  static Listing ReadListing(const FolderSource& folders, const std::filesystem::path& folder);
  // Sorts the listing's rows and shows them.
  void Show(const std::filesystem::path& folder, const QString& virtualName, Listing listing);
  void TakeLate(quint64 id, const std::filesystem::path& folder, Listing listing);

  std::filesystem::path folder_;
  QString virtualName_;
  std::vector<PhotoRow> rows_;
  ShellViewSource shellViews_;
  std::unique_ptr<ShellFolderView> shell_;  // the current folder's, if the shell has one
  NameOrder order_;
  FolderSource folders_;
  std::shared_ptr<Inbox> inbox_;
  quint64 nextListing_ = 1;
  quint64 listing_ = 0;  // the listing going on behind, 0 for none
  QIcon folderIcon_;
  QIcon fileIcon_;
};

/*
 * Turns a folder listing into table rows and serves them to the view in one of two modes. Fill
 * filters, sorts and reads facts into new rows, then swaps rows, folder and shell view together
 * inside one model reset. While shell_ is set, column count, widths, headings and cells come from
 * it; otherwise the fallback columns are formatted from the row records. An edit of a name runs
 * through setData into Rename, which changes the disk first and the row after.
 */
#include "app/PhotoList.h"

#include <optional>
#include <stdexcept>
#include <QApplication>
#include <QDateTime>
#include <QStyle>

#include "fileio/FolderList.h"
#include "fileio/PathText.h"
#include "ui/ErrorBox.h"
#include "ui/PathDisplay.h"

int TPhotoListModel::ColumnChars(int column) const {
  if (shell_) {
    const auto& columns = shell_->Columns();
    return column >= 0 && column < int(columns.size()) ? columns[size_t(column)].chars : 0;
  }
  static const int chars[kColumnCount] = {25, 10, 10, 14};
  // The bound is columnCount(), not kColumnCount: a virtual folder without a shell view has one
  // column, so column 1 gives 0 instead of 10.
  return column >= 0 && column < columnCount() ? chars[column] : 0;
}

TPhotoListModel::TPhotoListModel(QObject* parent, ShellViewSource shellViews)
    : QAbstractTableModel(parent), shellViews_(std::move(shellViews)) {
  if (auto* style = QApplication::style()) {
    folderIcon_ = style->standardIcon(QStyle::SP_DirIcon);
    fileIcon_ = style->standardIcon(QStyle::SP_FileIcon);
  }
}

int TPhotoListModel::Fill(const std::filesystem::path& folder, const QString& virtualName) {
  std::vector<FolderItem> items;
  // A virtual item (Windows' computer) has no folder and shows no photos.
  if (!folder.empty()) ListFolder(folder, false, items);

  // kept, names and folders grow in step, so one index means the same entry in all three; the
  // indexes from SortedOrder rely on that.
  std::vector<PhotoRow> kept;
  std::vector<QString> names;
  std::vector<bool> folders;
  for (FolderItem& item : items) {
    if (!IsPhotoName(item.name)) continue;
    QString name = DisplayText(item.name);
    names.push_back(name);
    folders.push_back(item.isDir);
    PhotoRow row;
    row.file = std::move(item.name);
    row.name = std::move(name);
    row.isDir = item.isDir;
    kept.push_back(std::move(row));
  }
  const std::vector<int> order = order_.SortedOrder(names, folders);

  std::vector<PhotoRow> rows;
  rows.reserve(order.size());
  for (int i : order) {
    PhotoRow row = std::move(kept[size_t(i)]);
    EntryFacts facts;
    // Facts are read for accepted entries only. When the read fails the row stays in the list with
    // size and time 0.
    if (ReadEntryFacts(folder, row.file, facts)) {
      if (!row.isDir) row.size = facts.size;
      row.modified = facts.modified;
    }
    rows.push_back(std::move(row));
  }

  const std::filesystem::path shellFolder =
      folder.empty() ? std::filesystem::path(virtualName.toStdWString()) : folder;
  // Opened before the reset begins, so the old rows stay in place during the call. An empty path
  // or an empty source gives null, which selects the fallback columns.
  std::unique_ptr<ShellFolderView> shell = shellFolder.empty() || !shellViews_ ? nullptr : shellViews_(shellFolder);
  // The column count depends on folder_ and shell_, so they change together with the rows between
  // begin and end; a view never sees new rows with old columns.
  beginResetModel();
  folder_ = folder;
  virtualName_ = folder.empty() ? virtualName : QString();
  rows_ = std::move(rows);
  shell_ = std::move(shell);
  endResetModel();
  // items still has its full length, since only names were moved out of it: 10 entries with 3
  // accepted return 10.
  return int(items.size());
}

void TPhotoListModel::Rename(int row, const QString& typed) {
  PhotoRow& entry = rows_.at(size_t(row));
  const QString shown = shell_ ? shell_->DisplayName(entry.file) : entry.name;
  // The editor starts with the shown text, so closing it unedited arrives here as typed == shown
  // and touches nothing on disk.
  if (typed.isEmpty() || typed == shown || typed == entry.name) return;
  const auto failed = [&] { return std::runtime_error(("Rename to " + typed + " failed").toStdString()); };
  const QString newName = FileNameForTyped(typed, shown, entry.name);
  // Only a name inside the shown folder; never a move elsewhere.
  if (newName.contains(QLatin1Char('/')) || newName == QLatin1String(".") || newName == QLatin1String(".."))
    throw failed();
  // A name that is no valid text (GBK bytes on Linux) keeps the bytes of the
  // part the user did not edit; an edit that holds a U+FFFD is refused.
  const std::optional<std::filesystem::path> edited = EditedName(entry.file, newName);
  if (!edited)
    throw std::runtime_error(("Cannot rename " + entry.name +
                              ": the new name holds \uFFFD, which stands for bytes that cannot be shown; type "
                              "those characters instead")
                                 .toStdString());
  const std::filesystem::path file = *edited;
  // An existing name is refused, like the shell does.
  if (!RenameEntry(PathOf(row), folder_ / file)) throw failed();
  // Reached only after the disk rename worked, so a throw above leaves the row unchanged.
  // PathOf(row) needed the old name until here.
  entry.file = file;
  entry.name = newName;
  // The whole row is announced, because the type and the shell's cells are looked up by name too.
  // The rows are not sorted again.
  emit dataChanged(index(row, 0), index(row, columnCount() - 1));
}

int TPhotoListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

TPhotoListModel::~TPhotoListModel() = default;

int TPhotoListModel::columnCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  if (shell_) return int(shell_->Columns().size());
  // A virtual folder (no path) has the name column alone.
  return folder_.empty() ? 1 : kColumnCount;
}

QVariant TPhotoListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(rows_.size())) return {};
  const PhotoRow& row = rows_[size_t(index.row())];
  if (shell_) {
    switch (role) {
      case Qt::DisplayRole:
      case Qt::EditRole:
        // The name column goes through DisplayName, the same call Rename compares the typed text
        // with.
        return index.column() == kName ? shell_->DisplayName(row.file) : shell_->Cell(row.file, index.column());
      case Qt::DecorationRole:
        if (index.column() == kName) return shell_->Icon(row.file);
        break;
      case Qt::TextAlignmentRole:
        if (index.column() < int(shell_->Columns().size()))
          return int(shell_->Columns()[size_t(index.column())].alignment | Qt::AlignVCenter);
        break;
    }
    return {};
  }
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      switch (index.column()) {
        case kName: return row.name;
        case kSize: return row.isDir ? QString() : QString::number(row.size);
        // mid(1) drops the dot: "a.jpg" gives ".jpg" and then "jpg"; a name without a dot stays
        // empty.
        case kType: return NameExtension(row.name).mid(1);
        case kModified:
          return QDateTime::fromSecsSinceEpoch(row.modified).toLocalTime().toString(QStringLiteral("yyyy/M/d H:mm"));
      }
      break;
    case Qt::DecorationRole:
      if (index.column() == kName) return row.isDir ? folderIcon_ : fileIcon_;
      break;
    case Qt::TextAlignmentRole:
      if (index.column() == kSize) return int(Qt::AlignRight | Qt::AlignVCenter);
      break;
  }
  return {};
}

QVariant TPhotoListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal) return {};
  if (shell_) {
    if (section < 0 || section >= int(shell_->Columns().size())) return {};
    const ShellFolderView::Column& column = shell_->Columns()[size_t(section)];
    if (role == Qt::DisplayRole) return column.heading;
    if (role == Qt::TextAlignmentRole) return int(column.alignment | Qt::AlignVCenter);
    return {};
  }
  if (role == Qt::DisplayRole) {
    static const char* const headings[kColumnCount] = {"Name", "Size", "Type", "Modified"};
    if (section >= 0 && section < kColumnCount) return QString::fromLatin1(headings[section]);
  }
  if (role == Qt::TextAlignmentRole && section == kSize) return int(Qt::AlignRight | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags TPhotoListModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags f = QAbstractTableModel::flags(index);
  if (index.isValid() && index.column() == kName) f |= Qt::ItemIsEditable;
  return f;
}

bool TPhotoListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole || !index.isValid() || index.column() != kName) return false;
  // Rename signals a refusal by throwing; the guard keeps the exception from passing through the
  // Qt code that called setData.
  return RunGuarded([&] { Rename(index.row(), value.toString()); });
}

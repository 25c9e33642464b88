// The folder browser of the desktops that have none of their own to offer
// (Linux): a small dialog with the instruction line above a tree of the
// file-system folders under the desktop, and "确定" / "取消". No edit box,
// no button to make a folder, no side bar.
#pragma once

#include <filesystem>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>

#include "ui/FolderTree.h"

class TFolderPickerDialog : public QDialog {
  Q_OBJECT
 public:
  // `text` is the instruction line; `start`, when it names a folder, is
  // selected once the dialog shows; otherwise nothing is selected.
  TFolderPickerDialog(QWidget* owner, const QString& text, const std::filesystem::path& start);

  // The caption the system's own browser shows.
  static QString Caption() { return QStringLiteral("浏览文件夹"); }

  // The selected folder, empty while nothing is selected.
  std::filesystem::path SelectedFolder() const;

  QLabel* Instruction;
  QTreeView* Tree;
  QPushButton* OkButton;
  QPushButton* CancelButton;

 private:
  void SelectionChanged();

  TFolderTreeModel* model_;
};

/*
 * Builds the folder dialog and keeps its confirm button in step with the tree's selection. The
 * constructor gives the tree its model, preselects the start folder, lays out the widgets and then
 * connects the signals. From there a change of selection runs SelectionChanged, which asks
 * SelectedFolder whether there is a path to confirm.
 */
#include "ui/FolderPickerDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QVBoxLayout>

#include "ui/Desktop.h"

TFolderPickerDialog::TFolderPickerDialog(QWidget* owner, const QString& text, const std::filesystem::path& start)
    : QDialog(owner, kCloseBoxDialogFlags),
      Instruction(new QLabel(text, this)),
      Tree(new QTreeView(this)),
      OkButton(new QPushButton(QStringLiteral("确定"), this)),
      CancelButton(new QPushButton(QStringLiteral("取消"), this)),
      model_(new TFolderTreeModel(this)) {
  setObjectName(QStringLiteral("FolderPicker"));
  setWindowTitle(Caption());
  // Every other window of the program stays disabled while it shows.
  setWindowModality(Qt::ApplicationModal);
  resize(320, 380);
  CentreOnOwnerWhenShown(this);

  Instruction->setWordWrap(true);
  Tree->setModel(model_);
  Tree->setHeaderHidden(true);
  Tree->setSelectionMode(QAbstractItemView::SingleSelection);
  Tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Tree->setContextMenuPolicy(Qt::NoContextMenu);
  Tree->setUniformRowHeights(true);
  const QModelIndex root = model_->RootIndex();
  Tree->expand(root);
  // IndexForPath gives an invalid index for a path that is no folder; the tree then opens without
  // a selection.
  if (!start.empty()) {
    const QModelIndex node = model_->IndexForPath(start);
    if (node.isValid()) {
      Tree->setCurrentIndex(node);
      Tree->scrollTo(node);
    }
  }

  OkButton->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(OkButton);
  buttons->addWidget(CancelButton);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(Instruction);
  layout->addWidget(Tree, 1);
  layout->addLayout(buttons);

  // The selection model comes with setModel, so this connection has to follow that call.
  connect(Tree->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TFolderPickerDialog::SelectionChanged);
  connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
  connect(CancelButton, &QPushButton::clicked, this, &QDialog::reject);
  // The preselection happened before the connection was made, so the button's first state is set
  // by a direct call.
  SelectionChanged();
}

std::filesystem::path TFolderPickerDialog::SelectedFolder() const {
  // With single selection in a one-column model there is at most one index. A node without a path
  // gives an empty result too, just like no selection.
  const QModelIndexList selected = Tree->selectionModel()->selectedIndexes();
  return selected.isEmpty() ? std::filesystem::path() : model_->PathOf(selected.front());
}

// Only a selected file-system folder can be confirmed.
void TFolderPickerDialog::SelectionChanged() { OkButton->setEnabled(!SelectedFolder().empty()); }

// One folder of the photo list as the platform's shell shows it: its
// default detail columns (headings, alignments, widths in characters), the
// cells of each item, the items' display names and icons. One body per
// desktop, ShellFolderView_<desktop>.cpp; where the shell offers no column
// information (Linux) there is none and the list shows its fallback.
#pragma once

#include <filesystem>
#include <memory>
#include <vector>
#include <QIcon>
#include <QString>

class ShellFolderView {
 public:
  struct Column {
    QString heading;
    Qt::Alignment alignment;
    int chars = 0;  // width in the letter "X" of the list's font
  };

  // The shell's view of `folder`, a path or a virtual folder's parsing name
  // (Windows: "::{CLSID}"); nullptr when it has no column information for it.
  static std::unique_ptr<ShellFolderView> Open(const std::filesystem::path& folder);

  virtual ~ShellFolderView() = default;
  virtual const std::vector<Column>& Columns() const = 0;
  // Item `name` of the folder (its parsing name, as listed): the shell's
  // text for the column, its display name inside the folder (extensions
  // hidden when the user's Explorer hides them) and its small icon. Asked
  // only for rows being drawn; empty when the shell knows no such item.
  virtual QString Cell(const std::filesystem::path& name, int column) = 0;
  virtual QString DisplayName(const std::filesystem::path& name) = 0;
  virtual QIcon Icon(const std::filesystem::path& name) = 0;
};

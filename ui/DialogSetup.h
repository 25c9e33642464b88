// What the program's dialogs set up alike, and the output folder box that
// the batch dialog and the output folder dialog share.
#pragma once

#include <filesystem>
#include <functional>
#include <QDialog>
#include <QLineEdit>
#include <QSize>
#include <QString>
#include <QWidget>

#include "settings/Config.h"

// Names the dialog, frees it when it closes, makes it modal with the
// caption `title`, the 12-pixel "宋体" and the fixed client size `size`;
// Escape does nothing in it, and it is centred on the desktop when first
// shown.
void SetUpDialog(QDialog* dialog, const QString& objectName, const QString& title, QSize size);

// The white band across the top of a dialog, `height` high, named "Panel1";
// the texts on it are black in any theme.
QWidget* AddHeaderBand(QDialog* dialog, int height);

// The read-only box that shows an output folder, and the folder behind its
// text (the text may have lost bytes of a name; the path keeps them). UI
// thread only; the box belongs to its dialog.
class TOutPathField {
 public:
  explicit TOutPathField(QLineEdit* edit);

  // "OutPath" as the settings hold it, empty when missing.
  void ReadStored(const ConfigLocation& location);
  void SetFolder(const std::filesystem::path& folder);
  const std::filesystem::path& Folder() const { return folder_; }

  // A check of a chosen folder before it is taken; it throws to refuse it.
  using FolderCheck = std::function<void(const std::filesystem::path& folder)>;
  // The folder picker with `text`, at the desktop with nothing preselected
  // whatever the box shows; a confirmed folder gets its final separator
  // (the trailing-separator rule), passes `check` and becomes the field's.
  // False, and the field unchanged, when the user cancelled.
  bool Browse(QWidget* owner, const QString& text, const FolderCheck& check = {});

 private:
  QLineEdit* edit_;
  std::filesystem::path folder_;
};

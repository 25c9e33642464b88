// The folder picker shared by the batch and output folder dialogs.
#pragma once

#include <functional>
#include <QString>
#include <QWidget>

// Shows a folder chooser with `text` as its instruction line, rooted at the
// desktop when `root` names it. `folder` is read on entry (emptied unless it
// names an existing directory) and receives the chosen folder's path, without
// a final separator except for the file-system root. Returns true when the
// user confirmed a real folder.
bool PickFolder(QWidget* owner, const QString& text, const QString& root, QString& folder);

// The trailing-separator rule: a non-empty folder gets a final "/" unless it
// already ends with one.
QString WithTrailingSeparator(const QString& folder);

// Tests replace the chooser: the hook gets the text and returns the chosen
// folder, or an empty string for "cancelled".
using FolderPickerHook = std::function<QString(const QString& text)>;
void SetFolderPickerHookForTests(FolderPickerHook hook);

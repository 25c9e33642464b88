// The photo browser's name rules: the photo filter and the status line.
// No widgets; everything here is pure and cheap to test. The folder listing
// itself is fileio/FolderList, the name order ui/NameOrder.
#pragma once

#include <QString>

// The text from the last "." of the name, the dot included; "" without one.
QString NameExtension(const QString& name);

// Names ending in ".jpg" or ".jpeg" in any ASCII letter case. The test is on
// the name alone, so a folder "f.jpg" passes too.
bool IsPhotoName(const QString& name);

// "选定 n 个图片,按住[Shift]或[Ctrl]键进行多选。"
QString SelectionStatusText(int selected);

// The file name a rename typed as `typed` asks for, when the item's file
// name is `fileName` and the shell shows it as `shown`: an extension that
// the shown name hides (Explorer's "hide extensions") is kept.
QString FileNameForTyped(const QString& typed, const QString& shown, const QString& fileName);

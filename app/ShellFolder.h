// The photo browser's texts: a name's extension and the status line. No
// widgets; everything here is pure and cheap to test. The photo filter is
// the core's IsPhotoName (fileio/PathText), the folder listing
// fileio/FolderList, the name order ui/NameOrder.
#pragma once

#include <QString>

// The text from the last "." of the name, the dot included; "" without one.
QString NameExtension(const QString& name);

// "选定 n 个图片,按住[Shift]或[Ctrl]键进行多选。"
QString SelectionStatusText(int selected);

// The status line after an opening (command line or drop) that passed over
// `leftOut` names and selected no photo.
QString LeftOutStatusText(int leftOut);

// The file name a rename typed as `typed` asks for, when the item's file
// name is `fileName` and the shell shows it as `shown`: an extension that
// the shown name hides (Explorer's "hide extensions") is kept.
QString FileNameForTyped(const QString& typed, const QString& shown, const QString& fileName);

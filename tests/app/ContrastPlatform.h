// What differs between the desktops for the contrast test.
#pragma once

#include <memory>
#include <QWidget>

// The folder picker when it is a window of ours (Linux), not yet shown;
// nothing where the system draws its own (Windows).
std::unique_ptr<QWidget> MakeFolderPickerForTest(QWidget* owner);

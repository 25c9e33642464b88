/*
 * Returns null, so the contrast test skips its folder picker measurement.
 */
#include "ContrastPlatform.h"

std::unique_ptr<QWidget> MakeFolderPickerForTest(QWidget*) { return nullptr; }

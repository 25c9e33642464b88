// Linux has no shell namespace with column information: the photo list
// keeps its fallback columns.
#include "app/ShellFolderView.h"

std::unique_ptr<ShellFolderView> ShellFolderView::Open(const std::filesystem::path&) { return nullptr; }

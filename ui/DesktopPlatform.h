// The platform's half of ui/Desktop.h, one Desktop_<platform>.cpp each.
// Desktop.cpp applies the hooks and the shared rules around these calls.
#pragma once

#include <filesystem>
#include <QString>
#include <QUrl>
#include <QWidget>

namespace desktop_platform {

// True when the thread was prepared and must be released by LeaveThread.
bool EnterThread();
void LeaveThread();

// The system's folder browser; `start` (empty or an existing folder) is
// preselected. Returns the confirmed folder, or an empty path on cancel.
std::filesystem::path BrowseForFolder(QWidget* owner, const QString& text, const QString& root,
                                      const std::filesystem::path& start);

void ShellOpen(QWidget* owner, const QUrl& target);

QUrl FolderUrl(const std::filesystem::path& folder);

std::filesystem::path ExecutableFolder();

// The desktop's folder as the system names it; empty when it has none.
std::filesystem::path DesktopFolder();

}  // namespace desktop_platform

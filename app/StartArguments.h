// What the program is opened with (the names on its command line, as "Open
// with" and "Send to" pass them, or the photos and folders dropped on its
// window) and what the main window shows of them. No Qt here; reading the
// command line is the system's part (StartArguments_<platform>.cpp).
#pragma once

#include <filesystem>
#include <vector>

// The names given on the command line, each whole: POSIX the bytes of argv
// as the program got them (never through a text conversion, so a name that
// is no UTF-8 still opens); Windows the UTF-16 text of GetCommandLineW as
// CommandLineToArgvW splits it, so a name outside the ANSI code page
// arrives whole. Made before the application object, which takes its own
// options (-platform, -style, ...) out of argv; Arguments() after it gives
// the names that are left, without the program's own.
class StartCommandLine {
 public:
  StartCommandLine(int argc, char** argv);
  std::vector<std::filesystem::path> Arguments(int argc, char** argv) const;

 private:
  std::vector<char*> given_;
};

namespace start_platform {
// One name for each element of argv as the program got it (given[0], the
// program, included); on Windows the system's own split of its command line,
// which may hold another number of names when it was not argv's source.
std::vector<std::filesystem::path> GivenArguments(const std::vector<char*>& given);
}  // namespace start_platform

// What a list of names opens. The first name that is a folder or a photo
// (a file whose name passes IsPhotoName) decides: a folder is shown with
// nothing selected; a photo's folder is shown with that photo and the
// other photos of the same folder selected, in the order given. Everything
// else is left out: names that are no photo (or no longer exist), photos of
// other folders, any folder after a photo, anything after a folder. Relative
// names are taken from the current folder.
struct OpenRequest {
  std::filesystem::path folder;               // absolute; empty when nothing opens
  std::vector<std::filesystem::path> photos;  // absolute, inside folder, each once
  int leftOut = 0;                            // names passed over
};
OpenRequest OpenRequestFor(const std::vector<std::filesystem::path>& names);

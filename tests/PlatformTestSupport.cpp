// What both platform bodies of the test support share: the wait for a child
// process, bounded by its deadline.
#include "PlatformTestSupport.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "ErrorCodesTestSupport.h"
#include "fileio/ErrorText.h"
#include "fileio/PathText.h"

namespace zur_test {

int ChildProcess::Finish(std::string* output, Deadline deadline) {
  using std::chrono::milliseconds;
  std::string ignored;
  std::string* text = output ? output : &ignored;
  // Short slices: the child's end is noticed within one, whether or not the
  // pipe ends with it.
  while (!Ended(0)) {
    const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut_ = Kill();
      Ended(-1);
      break;
    }
    const int slice = int(std::min(left, milliseconds(20)).count());
    if (output_ == -1) Ended(slice);
    else if (ReadOutput(text, slice) < 0) CloseOutput();
  }
  // What the child wrote before it ended is in the pipe by now.
  if (output_ != -1) {
    while (std::chrono::steady_clock::now() < deadline && ReadOutput(text, 0) > 0) {
    }
    CloseOutput();
  }
  return finished_ ? code_ : -1;
}

RefusedDestinations::RefusedDestinations(const fs::path& folder) {
  // A folder that is gone (renamed or deleted during a batch) is named.
  const auto folderGone = [](const fs::path& file) {
    return "The folder \"" + AbsoluteText(file.parent_path()) + "\" does not exist";
  };
  const fs::path gone = fs::path("gone") / "a.jpg";
  entries_.push_back({"missing folder", folder / gone, folder / gone, folderGone(folder / gone)});
  // The working folder is reached through the links on the way to it.
  const fs::path absolute = fs::canonical(folder) / gone;
  entries_.push_back({"relative path", gone, absolute, folderGone(absolute)});
  fs::create_directory(folder / "out.jpg");
  entries_.push_back({"folder", folder / "out.jpg", folder / "out.jpg", SystemErrorText(kIsFolderCode)});
  const fs::path locked = folder / "locked.jpg";
  {
    std::ofstream(locked, std::ios::binary) << "old photo";
  }
  auto denied = std::make_shared<DeniedAccess>(locked, Denial::Write);
  if (denied->ok()) {
    entries_.push_back({"read-only file", locked, locked, denied->reason()});
    keep_.push_back(denied);
  }
  AddNoFiles(folder);
}

std::string RefusedDestinations::StateOf(const fs::path& path) {
  std::error_code ec;
  const fs::file_type type = fs::symlink_status(path, ec).type();
  if (type != fs::file_type::regular) return "type " + std::to_string(int(type));
  std::ifstream in(path, std::ios::binary);
  return "file " + std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zur_test

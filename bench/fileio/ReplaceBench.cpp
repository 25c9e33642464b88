// What a batch pays per photo for the crash-safe replacement in a large
// folder: ReplaceFileAtomically of a photo-sized buffer into a folder of
// 100,000 entries, beside the bare steps it is made of (create, write,
// flush, rename; no cleaning) in the same folder and run. The cleaning of
// stale temporaries reads the folder once per program run: the first photo
// pays it, the rest do not. A forced cleaning before every photo (what each
// photo paid before) is shown beside it.
//
//   replace_bench [photos] [entries]
//
// POSIX only. The folder is made under $TMPDIR (or /tmp) and removed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include <fcntl.h>
#include <unistd.h>

#include "fileio/AtomicFile.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// The baseline: the system calls of a replacement and nothing else.
void BareReplace(const fs::path& folder, const std::string& name, const std::vector<char>& data) {
  const fs::path temp = folder / ("." + name + ".bare");
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0 || ::write(fd, data.data(), data.size()) != ssize_t(data.size()) || ::fsync(fd) != 0) std::abort();
  ::close(fd);
  if (::rename(temp.c_str(), (folder / name).c_str()) != 0) std::abort();
}

}  // namespace

int main(int argc, char** argv) {
  const int photos = argc > 1 ? std::atoi(argv[1]) : 50;
  const int entries = argc > 2 ? std::atoi(argv[2]) : 100000;
  const char* tmp = std::getenv("TMPDIR");
  const fs::path folder = fs::path(tmp && *tmp ? tmp : "/tmp") / ("zur-replace-bench-" + std::to_string(::getpid()));
  fs::create_directories(folder);
  for (int i = 0; i < entries; ++i) {
    const int fd = ::open((folder / ("entry_" + std::to_string(i) + ".jpg")).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
  const std::vector<char> data(200 * 1024, 'x');  // a small photo
  const auto name = [](const char* kind, int i) { return std::string(kind) + "_" + std::to_string(i) + ".jpg"; };

  // Warm-up: page cache, dentry cache, and the one cleaning of this run.
  ForgetCleanedFoldersForTests();
  auto start = Clock::now();
  ReplaceFileAtomically(folder / "warm.jpg", data.data(), data.size());
  const double first = Ms(start);
  BareReplace(folder, "warm-bare.jpg", data);

  std::vector<double> replace, bare, forced;
  for (int i = 0; i < photos; ++i) {
    start = Clock::now();
    ReplaceFileAtomically(folder / name("photo", i), data.data(), data.size());
    replace.push_back(Ms(start));
    start = Clock::now();
    BareReplace(folder, name("bare", i), data);
    bare.push_back(Ms(start));
    ForgetCleanedFoldersForTests();
    start = Clock::now();
    ReplaceFileAtomically(folder / name("forced", i), data.data(), data.size());
    forced.push_back(Ms(start));
  }
  std::printf("replacement in a folder of %d entries, %zu KB per photo, median of %d photos:\n", entries,
              data.size() / 1024, photos);
  std::printf("%-40s %8.2f ms\n", "first photo of the run (one cleaning)", first);
  std::printf("%-40s %8.2f ms  (bare create, write, fsync, rename %.2f ms)\n", "each further photo", Median(replace),
              Median(bare));
  std::printf("%-40s %8.2f ms  (the folder read after every photo)\n", "with a cleaning before each photo",
              Median(forced));
  std::error_code ec;
  fs::remove_all(folder, ec);
  return 0;
}

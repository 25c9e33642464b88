// Test code run in a child process: with a time limit (for calls that could
// block forever), or, when the tests run as root, as an unprivileged user
// (for cases about permissions, which root ignores). GoogleTest and POSIX.
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>

#include "TestSupport.h"

namespace zur_test {

// Runs work in a forked child and returns the text it returned, or nullopt
// when it did not finish within `seconds` (the child is then killed). The
// child shares nothing with the test afterwards: write expectations on the
// returned text.
inline std::optional<std::string> FinishesWithin(int seconds, const std::function<std::string()>& work) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    ::close(pipeFds[0]);
    std::string text;
    try {
      text = work();
    } catch (const std::exception& e) {
      text = std::string("exception: ") + e.what();
    }
    for (size_t done = 0; done < text.size();) {
      const ssize_t n = ::write(pipeFds[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string text;
  bool finished = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{pipeFds[0], POLLIN, 0};
    if (::poll(&p, 1, int(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, size_t(n));
    } else {
      finished = true;  // end of the pipe: the child has exited
      break;
    }
  }
  ::close(pipeFds[0]);
  if (!finished) ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!finished) return std::nullopt;
  return text;
}

// The user that permission cases run as when the tests run as root.
inline constexpr uid_t kUnprivilegedId = 65534;

// For a test about permissions. Not root: returns false, and the test goes
// on in this process. Root: runs this same test case in a child process as
// user and group 65534 without supplementary groups (setpriv, util-linux),
// records its failures here, and returns true; the caller then returns:
//
//   if (zur_test::RanUnprivileged()) return;
//
// The child runs a copy of the test binary in a fresh folder owned by that
// user, which is also its TMPDIR and current folder, since the user may
// reach neither the build folder nor the caller's temporary folder.
inline bool RanUnprivileged() {
  if (::geteuid() != 0) return false;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string(test->test_suite_name()) + "." + test->name();

  // /tmp when the caller's temporary folder is closed to other users.
  namespace fs = std::filesystem;
  fs::path parent = fs::temp_directory_path();
  for (fs::path p = parent; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) {
      parent = "/tmp";
      break;
    }
    if (p == p.root_path()) break;
  }
  std::string pattern = (parent / "zur-unprivileged-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) {
    ADD_FAILURE() << "cannot create a folder in " << parent;
    return true;
  }
  const fs::path folder = pattern;
  struct Remover {
    fs::path path;
    ~Remover() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
  } remover{folder};
  const fs::path binary = folder / "test-binary";
  std::error_code ec;
  fs::copy_file(fs::read_symlink("/proc/self/exe"), binary, ec);
  if (ec || ::chown(folder.c_str(), kUnprivilegedId, kUnprivilegedId) != 0 || ::chmod(folder.c_str(), 0700) != 0 ||
      ::chmod(binary.c_str(), 0755) != 0) {
    ADD_FAILURE() << "cannot prepare " << folder << " for the unprivileged run";
    return true;
  }

  const std::string id = std::to_string(kUnprivilegedId);
  const std::string command = "cd '" + folder.string() + "' && TMPDIR='" + folder.string() +
                              "' setpriv --reuid=" + id + " --regid=" + id + " --clear-groups '" + binary.string() +
                              "' --gtest_filter='" + filter + "' --gtest_also_run_disabled_tests 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    ADD_FAILURE() << "cannot start " << command;
    return true;
  }
  std::string output;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = ::pclose(pipe);
  const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                      output.find("[  PASSED  ] 1 test") != std::string::npos &&
                      output.find("[  SKIPPED ]") == std::string::npos;
  EXPECT_TRUE(passed) << "as user " << id << ":\n" << output;
  return true;
}

}  // namespace zur_test

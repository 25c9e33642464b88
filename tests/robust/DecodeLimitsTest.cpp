// Files built to exhaust the decoder fail with the decoder's own limit,
// not by running out of memory. Each decode runs in a child process with
// its address space capped at 512 MB (not under a sanitizer), so a decoder
// that tries the allocation dies there instead of taking the test machine.
// How fast they fail is measured by scripts/hardening.sh.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "imaging/Imaging.h"
#include "RobustTestSupport.h"
#include "SanitizerTestSupport.h"

namespace {

constexpr rlim_t kMemoryCap = 512ull << 20;

struct ChildResult {
  bool exited = false;
  int status = -1;  // exit code, or signal number when !exited
  std::string message;
};

// Decodes the file in a forked child: exit 0 with the error message when
// decoding failed with a std::exception, 1 when it returned a bitmap.
ChildResult DecodeInChild(const robust::fs::path& file, bool viaFile) {
  const std::vector<uint8_t> bytes = robust::ReadBytes(file);
  int pipefd[2];
  if (::pipe(pipefd) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipefd[0]);
    if (!ZUR_SANITIZED) {
      const rlimit cap{kMemoryCap, kMemoryCap};
      ::setrlimit(RLIMIT_AS, &cap);
    }
    int code = 1;
    std::string message;
    try {
      if (viaFile) DecodeJpegFile(file); else DecodeJpegBytes(bytes);
    } catch (const std::exception& e) {
      message = e.what();
      code = 0;
    }
    (void)!::write(pipefd[1], message.data(), message.size());
    ::_exit(code);
  }
  ::close(pipefd[1]);
  ChildResult result;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipefd[0], buffer, sizeof buffer)) > 0) result.message.append(buffer, size_t(n));
  ::close(pipefd[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  result.exited = WIFEXITED(status);
  result.status = result.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  return result;
}

struct LimitCase {
  const char* file;
  const char* what;
};

const LimitCase kCases[] = {
    {"limit_65500x65500.jpg", "a header of 65500 x 65500 pixels"},
    {"limit_tiny_20000x20000.jpg", "400 bytes claiming 20000 x 20000 pixels"},
    {"limit_1000_scans_4096.jpg", "a progressive file with 1000 scans"},
};

TEST(DecodeLimits, HostileFilesFailWithTheirOwnErrorInsideTheMemoryCap) {
  for (const LimitCase& c : kCases) {
    for (bool viaFile : {false, true}) {
      SCOPED_TRACE(std::string(c.what) + (viaFile ? " (DecodeJpegFile)" : " (DecodeJpegBytes)"));
      const ChildResult r = DecodeInChild(robust::fs::path(ZUR_FUZZ_DIR) / "corpus/jpeg" / c.file, viaFile);
      ASSERT_TRUE(r.exited) << "killed by signal " << r.status;
      EXPECT_EQ(r.status, 0) << "decoded instead of failing";
      EXPECT_FALSE(r.message.empty());
      EXPECT_EQ(r.message.find("Out of memory"), std::string::npos) << r.message;
    }
  }
}

}  // namespace

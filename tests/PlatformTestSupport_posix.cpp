// The test support's POSIX body: fork, setpriv, modes and the immutable
// attribute, FIFOs, RLIMIT_AS and RLIMIT_FSIZE, /bin/sh.
#include "PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#ifdef __linux__
#include <linux/fs.h>
#endif

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <system_error>
#include <tuple>

#include <thread>

#include "TestSupport.h"
#include "fileio/ErrorText.h"

namespace zur_test {

namespace {

// The user that permission cases run as when the tests run as root.
constexpr uid_t kUnprivilegedId = 65534;

// The first field of statm is the total program size in pages, so 25600 pages of 4096 bytes give
// 104857600 bytes. If the file cannot be read, pages stays 0.
uint64_t CurrentAddressSpace() {
  std::ifstream statm("/proc/self/statm");
  uint64_t pages = 0;
  statm >> pages;
  return pages * uint64_t(::sysconf(_SC_PAGESIZE));
}

}  // namespace

std::optional<std::string> FinishesWithin(int seconds, const std::function<std::string()>& work,
                                          uint64_t memoryBudget) {
  int pipeFds[2];
  if (::pipe(pipeFds) != 0) throw std::runtime_error("pipe failed");
  // Measured before the fork, while the child's address space is still the caller's own: 100 MiB
  // in use and a budget of 64 MiB give a cap of 164 MiB. Zero stands for no limit.
  const rlim_t cap = memoryBudget ? rlim_t(CurrentAddressSpace() + memoryBudget) : 0;
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  // The child sends its text through the pipe and leaves with _exit, so that stdio buffers copied
  // from the test are not flushed a second time and the test binary's exit handlers do not run.
  if (child == 0) {
    ::close(pipeFds[0]);
    if (cap) {
      // Soft and hard limit alike, so work without privileges cannot raise the cap again.
      const rlimit limit{cap, cap};
      ::setrlimit(RLIMIT_AS, &limit);
    }
    std::string text;
    try {
      text = work();
    } catch (const std::exception& e) {
      text = std::string("exception: ") + e.what();
    }
    // A write may take less than it was offered, so done moves on by what was taken. A text larger
    // than the pipe's buffer blocks here until the parent reads, which is why the parent reads
    // first and calls waitpid last.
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
  // The loop ends at the deadline or at the end of the pipe. The end can only show because the
  // parent has closed its own copy of the write end above.
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{pipeFds[0], POLLIN, 0};
    // A timeout and an interrupted poll both go round again, where the time left is worked out
    // anew.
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
  // The end of the pipe alone proves nothing, since a child that crashed closes it too. The text
  // counts only together with a normal exit and code 0.
  if (!finished || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return text;
}

bool MemoryBudgetHolds() { return true; }

// The child runs a copy of the test binary in a fresh folder owned by that
// user, which is also its TMPDIR and current folder, since the user may
// reach neither the build folder nor the caller's temporary folder.
bool RanUnprivileged() {
  // This also ends the recursion: the child started below runs as kUnprivilegedId, gets false here
  // and goes on with the test's body.
  if (::geteuid() != 0) return false;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter = std::string(test->test_suite_name()) + "." + test->name();

  // /tmp when the caller's temporary folder is closed to other users.
  fs::path parent = fs::temp_directory_path();
  // Every folder up to the root must let other users pass; one closed folder on the way is enough
  // to choose /tmp. With /root at mode 0700, /root/tmp is given up even if it is open itself. The
  // root is its own parent_path, so the loop needs the explicit stop.
  for (fs::path p = parent; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !(st.st_mode & S_IXOTH)) {
      parent = "/tmp";
      break;
    }
    if (p == p.root_path()) break;
  }
  fs::path folder;
  try {
    folder = FreshFolder(parent, "zur-unprivileged-");
  } catch (const std::exception&) {
    ADD_FAILURE() << "cannot create a folder in " << parent;
    return true;
  }
  // Removes the folder on every return below. The error_code overload keeps the destructor from
  // throwing.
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
  // The folder goes to the unprivileged user, but the copied binary still belongs to root, so it
  // needs the read and execute bits for others.
  if (ec || ::chown(folder.c_str(), kUnprivilegedId, kUnprivilegedId) != 0 || ::chmod(folder.c_str(), 0700) != 0 ||
      ::chmod(binary.c_str(), 0755) != 0) {
    ADD_FAILURE() << "cannot prepare " << folder << " for the unprivileged run";
    return true;
  }

  const std::string id = std::to_string(kUnprivilegedId);
  // The filter names exactly the running test, and disabled tests are allowed in case this one was
  // started that way. Stderr joins stdout so that the failure message below shows both.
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
  // Exit code 0 is not enough: GoogleTest also exits with 0 when the filter matches nothing or the
  // test skips itself. The output must therefore report one passed test and no skipped one.
  const bool passed = WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                      output.find("[  PASSED  ] 1 test") != std::string::npos &&
                      output.find("[  SKIPPED ]") == std::string::npos;
  EXPECT_TRUE(passed) << "as user " << id << ":\n" << output;
  return true;
}

namespace {

// Sets or clears the immutable attribute; false where the file system has none.
bool SetImmutable(const fs::path& path, bool on) {
#ifdef FS_IOC_GETFLAGS
  // Read access is enough for the ioctl, works for folders as well, and is still granted once the
  // file is immutable, when opening it for writing would fail.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  int flags = 0;
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  if (done) {
    // The present flags are read first and written back with one bit changed, so the file's other
    // attributes survive.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  }
  ::close(fd);
  return done;
#else
  (void)path;
  (void)on;
  return false;
#endif
}

}  // namespace

void MarkAsWritersTemporary(const fs::path& file) {
  // 01600 is the sticky bit on top of 0600; CarriesNoWritersMark looks for that bit.
  if (::chmod(file.c_str(), 01600) != 0) throw std::runtime_error("chmod failed for " + file.string());
  // The same file as the Windows writer marks it, seen under Wine (which
  // keeps a file's DOS attributes as Samba does): hidden and system.
  ::setxattr(file.c_str(), "user.DOSATTRIB", "0x6", 3, 0);
}

bool CarriesNoWritersMark(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || (info.st_mode & S_ISVTX)) return false;
  for (const char* mark : {"user.zuravozodoz.temporary", "user.DOSATTRIB"}) {
    char value[64];
    // Only ENODATA says that the attribute is absent. A value that is there, even one too long for
    // the buffer, and any other error make the answer false.
    if (::getxattr(file.c_str(), mark, value, sizeof value) >= 0 || errno != ENODATA) return false;
  }
  return true;
}

bool UnderWine() { return false; }

DeniedAccess::DeniedAccess(const fs::path& path, Denial denial) : path_(path), denial_(denial) {
  // Root passes permission bits, so a mode would deny it nothing. The immutable attribute does
  // bind root, and the refusal is then EPERM instead of EACCES.
  const bool root = ::geteuid() == 0;
  switch (denial) {
    case Denial::Write:
      if (!root) {
        ok_ = ::chmod(path.c_str(), 0444) == 0;
        reason_ = SystemErrorText(EACCES);
      } else {
        ok_ = immutable_ = SetImmutable(path, true);
        reason_ = SystemErrorText(EPERM);
      }
      break;
    case Denial::Read:
      ok_ = !root && ::chmod(path.c_str(), 0200) == 0;
      reason_ = SystemErrorText(EACCES);
      break;
    case Denial::CreateInFolder:
      if (!root) {
        ok_ = ::chmod(path.c_str(), 0555) == 0;
        reason_ = SystemErrorText(EACCES);
      } else {
        ok_ = immutable_ = SetImmutable(path, true);
        reason_ = SystemErrorText(EPERM);
      }
      break;
  }
}

DeniedAccess::~DeniedAccess() {
  // Without ok_ nothing was taken away, so there is nothing to give back. The earlier mode is not
  // remembered: a file ends with 0644 and a folder with 0755.
  if (!ok_) return;
  if (immutable_)
    SetImmutable(path_, false);
  else
    ::chmod(path_.c_str(), denial_ == Denial::CreateInFolder ? 0755 : 0644);
}

void RefusedDestinations::AddNoFiles(const fs::path& folder) {
  const std::string notRegular = "Not a regular file";
  if (::mkfifo((folder / "fifo.jpg").c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed in " + folder.string());
  const int unixSocket = ::socket(AF_UNIX, SOCK_STREAM, 0);
  if (unixSocket < 0) throw std::runtime_error("no socket");
  // A shared_ptr made from a null pointer still runs its deleter, so keep_ holds the socket open
  // for the object's life. Stored before the checks below, it also closes the socket when one of
  // them throws.
  keep_.push_back(std::shared_ptr<void>(nullptr, [unixSocket](void*) { ::close(unixSocket); }));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = (folder / "socket.jpg").native();
  // One byte must remain for the terminating null, which the zeroed address supplies: where
  // sun_path has 108 bytes, 107 characters fit.
  if (socketPath.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long: " + socketPath);
  socketPath.copy(address.sun_path, sizeof address.sun_path - 1);
  if (::bind(unixSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    throw std::runtime_error("bind failed for " + socketPath);
  // A link's target is resolved from the link's own folder, so folder must be absolute for this
  // link to reach the FIFO.
  fs::create_symlink(folder / "fifo.jpg", folder / "fifo-link.jpg");
  fs::create_symlink(folder / "missing.jpg", folder / "dangling.jpg");
  // The first element spells out its tuple type, which lets the compiler deduce the list; the
  // others convert to it.
  for (const auto& [what, name, reason] : {std::tuple<const char*, const char*, std::string>{"FIFO", "fifo.jpg", notRegular},
                                           {"socket", "socket.jpg", notRegular},
                                           {"link to a FIFO", "fifo-link.jpg", notRegular},
                                           {"dangling link", "dangling.jpg", "Dangling symbolic link"}})
    entries_.push_back({what, folder / name, folder / name, reason});
  // A device node of the folder's own (root only).
  if (::mknod((folder / "null.jpg").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    fs::create_symlink(folder / "null.jpg", folder / "device-link.jpg");
    entries_.push_back({"device", folder / "null.jpg", folder / "null.jpg", notRegular});
    entries_.push_back({"link to a device", folder / "device-link.jpg", folder / "device-link.jpg", notRegular});
  }
}

SpecialFiles::SpecialFiles(const fs::path& folder, const std::string& name) {
  const fs::path fifo = folder / name;
  if (::mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed for " + fifo.string());
  entries_ = {{"FIFO", fifo}, {"device", "/dev/zero"}};
}

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  rlimit saved{};
  if (::getrlimit(RLIMIT_FSIZE, &saved) != 0) return;
  saved_[0] = saved.rlim_cur;
  saved_[1] = saved.rlim_max;
  // Ignored before the limit drops, because the signal's default action ends the process. With it
  // ignored, the write returns EFBIG.
  previous_ = std::signal(SIGXFSZ, SIG_IGN);
  restore_ = true;
  rlimit limit = saved;
  // Only the soft limit changes. Lowering the hard one could not be undone without privileges.
  limit.rlim_cur = rlim_t(bytes);
  ok_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
  // Not previous_: SIG_DFL, the usual previous handler, is a null pointer.
  if (!restore_) return;
  // The limit goes back before the handler does, so no write can meet the lowered limit with the
  // signal active again.
  const rlimit saved{rlim_t(saved_[0]), rlim_t(saved_[1])};
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous_);
}

std::string FileSizeLimit::reason() const { return SystemErrorText(EFBIG); }

int OpenCount(const fs::path& file) {
  std::error_code ec;
  // The links in /proc/self/fd show resolved paths, so file is resolved before comparing. A file
  // that does not exist counts as open zero times.
  const fs::path target = fs::canonical(file, ec);
  if (ec) return 0;
  int count = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    std::error_code linkError;
    if (fs::read_symlink(entry.path(), linkError) == target) ++count;
  }
  return ec ? -1 : count;
}

std::string ShellQuote(const fs::path& path) {
  std::string quoted = "'";
  // A quote cannot be escaped inside single quotes, so each one closes the string, adds an escaped
  // quote and opens it again: it's becomes 'it'\''s'.
  for (char c : path.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

const char* NullDevice() { return "/dev/null"; }

std::string Tool(const std::string& name) { return ShellQuote(fs::path(ZUR_TOOL_DIR) / name); }

void RunOnSystemThread(const std::function<void()>& body, bool oneCore) {
  std::thread thread([&] {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (oneCore && sched_getaffinity(0, sizeof set, &set) == 0) {
      // The first processor is taken from the allowed set, since processor 0 may not be in it:
      // with 4 to 7 allowed, the thread gets 4. The affinity is the thread's own and ends with it.
      int first = 0;
      while (!CPU_ISSET(first, &set)) ++first;
      CPU_ZERO(&set);
      CPU_SET(first, &set);
      if (sched_setaffinity(0, sizeof set, &set) != 0) ADD_FAILURE() << "cannot limit the thread to one processor";
    }
    body();
  });
  thread.join();
}

int RunCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  // The status is in waitpid's form, so the exit code must be extracted; a shell ended by a signal
  // gives -1.
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

ChildProcess::ChildProcess(const fs::path& program, const std::vector<std::string>& args, bool captureOutput) {
  // Close-on-exec: the child gets the write end as its stdout only, and
  // nothing it starts inherits the pipe's other descriptors.
  int pipeFds[2] = {-1, -1};
  // Leaving here keeps process_ at -1, which Ended reports as ended and Finish turns into -1.
  if (captureOutput && ::pipe2(pipeFds, O_CLOEXEC) != 0) return;
  const pid_t pid = ::fork();
  if (pid == 0) {
    // dup2 clears close-on-exec on the copy, so descriptor 1 survives execv while the original
    // closes.
    const int out = captureOutput ? pipeFds[1] : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(out, 1);
    std::vector<const char*> argv{program.c_str()};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    ::execv(program.c_str(), const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  // The parent must drop its write end, or the pipe would not end when the child does.
  if (captureOutput) {
    ::close(pipeFds[1]);
    if (pid < 0) ::close(pipeFds[0]);
    else output_ = pipeFds[0];
  }
  process_ = pid;
}

ChildProcess::~ChildProcess() {
  // Finish also collects the killed child, so no zombie remains, and closes the pipe. For a child
  // that did not start, both calls return at once.
  if (!finished_) {
    Kill();
    Finish();
  }
}

bool ChildProcess::Kill() {
  // The check of process_ matters, because kill with -1 would signal every process this user may
  // signal. Ended(0) collects a child that is already gone, and finished_ then keeps its number,
  // which the system may reuse, from being signalled.
  if (process_ <= 0 || finished_ || Ended(0)) return false;
  ::kill(pid_t(process_), SIGKILL);
  killed_ = true;
  return true;
}

int ChildProcess::ReadOutput(std::string* output, int waitMs) {
  pollfd p{int(output_), POLLIN, 0};
  // A closed write end also makes poll return ready; read then gives 0, which is reported as -1.
  // An interruption counts as no bytes yet, so Finish simply asks again.
  const int ready = ::poll(&p, 1, waitMs);
  if (ready < 0) return errno == EINTR ? 0 : -1;
  if (ready == 0) return 0;
  char buffer[4096];
  const ssize_t n = ::read(int(output_), buffer, sizeof buffer);
  if (n > 0) {
    output->append(buffer, size_t(n));
    return int(n);
  }
  return n < 0 && errno == EINTR ? 0 : -1;
}

bool ChildProcess::Ended(int waitMs) {
  if (process_ <= 0) return true;
  if (finished_) return true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    int status = 0;
    // A negative waitMs blocks in waitpid; otherwise the state is polled about every millisecond,
    // and with 0 just once.
    const pid_t r = ::waitpid(pid_t(process_), &status, waitMs < 0 ? 0 : WNOHANG);
    // Errors other than an interruption, such as having no such child, count as ended with code
    // -1, or the loop would not stop.
    if (r == pid_t(process_) || (r < 0 && errno != EINTR)) {
      finished_ = true;
      code_ = r > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      return true;
    }
    if (waitMs >= 0) {
      if (std::chrono::steady_clock::now() >= until) return false;
      ::usleep(1000);
    }
  }
}

void ChildProcess::CloseOutput() {
  ::close(int(output_));
  // The -1 makes Finish wait in Ended instead of reading.
  output_ = -1;
}

void Say(int stream, const std::string& text) {
  // iovec has no const form, but writev only reads the bytes.
  iovec part{const_cast<char*>(text.data()), text.size()};
  (void)!::writev(stream, &part, 1);
}

}  // namespace zur_test

// What tests need from the system where the systems differ: work in a child
// with a time and memory limit, files a test makes read-only, files that
// open like a file but are none, a file size limit, child processes for the
// robustness drivers, and running the command-line oracles. One body per platform
// (PlatformTestSupport_posix.cpp, PlatformTestSupport_win.cpp); tests use
// only what is declared here. Linked into every GoogleTest binary and the
// robustness drivers.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zur_test {

namespace fs = std::filesystem;

// Runs work apart from the test and returns the text it returned (an
// exception's message as "exception: <what>"), or nullopt when it did not
// finish within `seconds` or died, for example when it ran out of memory.
// With memoryBudget, the work may use that many bytes more than the caller
// uses now (POSIX: an address-space limit; Windows: a job object's process
// memory limit, which Wine does not enforce: see MemoryBudgetHolds). Write
// expectations on the returned text.
//
// POSIX forks a child, killed when late; it shares nothing with the test
// afterwards. Windows, which cannot fork: without a budget the work runs on
// a thread, left behind when late; with one, in a child process that runs
// this test binary again for the current test and performs the test up to
// the same call (the calls before it run again there, and the work must not
// depend on the test's temporary folders, the child having its own).
std::optional<std::string> FinishesWithin(int seconds, const std::function<std::string()>& work,
                                          uint64_t memoryBudget = 0);

// For a test about permissions. POSIX not as root, and Windows, where the
// read-only attribute binds every user: returns false, and the test goes on
// in this process. POSIX as root: runs this same test case in a child
// process as user and group 65534 without supplementary groups (setpriv,
// util-linux), records its failures here, and returns true; the caller
// then returns:
//
//   if (zur_test::RanUnprivileged()) return;
bool RanUnprivileged();

// Whether FinishesWithin's memoryBudget really stops a larger allocation
// here (false under Wine, which ignores job memory limits); a test about
// running out of memory cannot show anything without it.
bool MemoryBudgetHolds();

// Gives file the mark that a replacement's writer gives its temporary at
// its creation (POSIX mode 01600; Windows the hidden and system
// attributes), so the file stands for the temporary of a writer killed
// before its rename.
void MarkAsWritersTemporary(const fs::path& file);

// Whether file carries no mark of either writer: not our POSIX writer's
// mode or attribute and, seen from Linux, not the DOS attributes that Wine
// keeps for a Windows writer's file either; on Windows, not the system
// attribute. A kill inside Wine's create leaves such a file (the kill test).
bool CarriesNoWritersMark(const fs::path& file);

// Whether this process runs under Wine (and the Windows programs it starts
// with it).
bool UnderWine();

// What a test takes away from a file or folder.
enum class Denial {
  // Writing, replacing or deleting the file.
  Write,
  // Reading the file (and with it any replacement that must read it first).
  Read,
  // Creating files in the folder.
  CreateInFolder,
};

// Takes `denial` away from path, from this process even as root where the
// system can, and gives it back when the object goes. Each platform its own:
//   Write:  POSIX mode 0444, or as root the immutable attribute; Windows the
//           read-only attribute.
//   Read:   POSIX mode 0200 (not as root); Windows a handle of this process
//           holding the file open without sharing, as another program may.
//   CreateInFolder: POSIX mode 0555, or as root the immutable attribute. Windows ignores the
//           read-only attribute of a folder and Wine does not enforce access
//           lists: none there.
// ok() is false where the system cannot; reason() is the system's text for
// the refusal an access then meets.
class DeniedAccess {
 public:
  DeniedAccess(const fs::path& path, Denial denial);
  ~DeniedAccess();
  DeniedAccess(const DeniedAccess&) = delete;
  DeniedAccess& operator=(const DeniedAccess&) = delete;

  bool ok() const { return ok_; }
  const std::string& reason() const { return reason_; }

 private:
  fs::path path_;
  Denial denial_;
  bool ok_ = false;
  bool immutable_ = false;
  void* handle_ = nullptr;
  std::string reason_;
};

// Paths that open like a file but name none, each platform its own: POSIX a
// FIFO without a writer made in folder (opening it for reading would wait)
// and /dev/zero (reading it never ends); Windows the NUL device. What the
// object made goes with it.
class SpecialFiles {
 public:
  struct Entry {
    std::string kind;
    fs::path path;
  };
  // name: what a FIFO is called in folder.
  SpecialFiles(const fs::path& folder, const std::string& name);
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  std::vector<Entry> entries_;
};

// The destinations a write must refuse, made in folder, each with the
// reason its refusal gives after the path: a folder on the way missing
// (named absolutely, and relative to folder as the working folder, for which
// the message names the absolute path), a folder, a file this process may
// not write (where DeniedAccess can make one), and everything that is no
// regular file: POSIX a FIFO, a socket, a link to a FIFO, a link to nothing
// and, as root, a device node of the folder's own with a link to it;
// Windows the NUL device. Never a device of the system's, which a faulty
// write would replace. What keeps them refused lives as long as the object.
class RefusedDestinations {
 public:
  struct Entry {
    std::string what;
    fs::path path;         // as a write is given it; a relative one is relative to folder
    fs::path absolute;     // the destination the message names
    std::string reason;
  };
  explicit RefusedDestinations(const fs::path& folder);
  const std::vector<Entry>& entries() const { return entries_; }
  // What a refusal must leave as it was: the kind of thing at path and, for
  // a file, its bytes.
  static std::string StateOf(const fs::path& path);

 private:
  // One body per platform: the entries that are no regular file.
  void AddNoFiles(const fs::path& folder);

  std::vector<std::shared_ptr<void>> keep_;
  std::vector<Entry> entries_;
};

// How many open files of this process are `file` (POSIX through
// /proc/self/fd), or -1 where the system does not tell (Windows). A test
// that another thread is waiting on a lock file waits until it has it open.
int OpenCount(const fs::path& file);

// Makes the working folder `folder` while the object lives.
class WorkingFolder {
 public:
  explicit WorkingFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  ~WorkingFolder() { fs::current_path(previous_); }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

 private:
  fs::path previous_;
};

// Makes writes of this process fail with the system's "file too large"
// error beyond `bytes` for as long as the object lives, the way a full disk
// stops a write half way (POSIX: RLIMIT_FSIZE with SIGXFSZ ignored).
// Windows has no such limit per process: ok() is false there.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool ok() const { return ok_; }
  // The message the system gives for the refused write.
  std::string reason() const;

 private:
  bool ok_ = false;
  bool restore_ = false;
  uint64_t saved_[2] = {0, 0};
  void (*previous_)(int) = nullptr;
};

// A program run as a child process, as the robustness drivers are: its
// standard output goes to a pipe that Finish reads, or nowhere. Kill ends
// it at once (POSIX SIGKILL, Windows TerminateProcess), the way a crash or
// a power cut would. The object waits for the child when it goes.
class ChildProcess {
 public:
  using Deadline = std::chrono::steady_clock::time_point;

  ChildProcess(const fs::path& program, const std::vector<std::string>& args, bool captureOutput);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  // Kills the child unless it has already ended; true when it was still
  // running.
  bool Kill();
  // Waits for the child's end, or kills it at `deadline`, and returns the
  // exit code, or -1 when the child was killed (TimedOut() tells when by
  // the deadline) or could not start. *output gets what it wrote before it
  // ended (captureOutput). The wait is on the process itself, never on the
  // end of the pipe: a process the child started may hold the pipe open
  // long after the child has gone.
  int Finish(std::string* output = nullptr, Deadline deadline = Deadline::max());
  bool TimedOut() const { return timedOut_; }

 private:
  // One body per platform. ReadOutput appends what the pipe holds, waiting
  // up to waitMs for the first bytes: their count, 0 when none came, -1 once
  // the pipe has ended. Ended tells whether the child has ended, waiting up
  // to waitMs (-1: until it has), and then records its code.
  int ReadOutput(std::string* output, int waitMs);
  bool Ended(int waitMs);
  void CloseOutput();

  intptr_t process_ = -1;  // POSIX the pid, Windows the process handle
  intptr_t output_ = -1;   // the read end of the pipe, or -1
  bool killed_ = false;
  bool finished_ = false;
  bool timedOut_ = false;
  int code_ = -1;
};

// Writes text to a standard stream (1 or 2) without write(2) on POSIX
// (writev instead), so that a fault injected on write(2) only ever hits
// the code under test.
void Say(int stream, const std::string& text);

// A command line for the system's shell: path quoted, and the name of the
// device that discards output ("/dev/null", "NUL").
std::string ShellQuote(const fs::path& path);
const char* NullDevice();

// A libjpeg-turbo tool ("cjpeg", "djpeg") of the platform's build, quoted
// for the shell; the Windows build's tools are those cross-built with the
// library, so that both are the same code.
std::string Tool(const std::string& name);

// Runs a command line in the system's shell; its exit code, or -1 when it
// did not exit normally.
int RunCommand(const std::string& command);

// Runs body on a thread that the system starts itself and waits for it to
// end: Windows CreateThread (as QThread starts the batch worker), which
// gives the thread Windows' own floating-point state, not the C runtime's;
// POSIX a plain thread. With oneCore the thread may use a single processor
// (the process's affinity on Windows, the thread's on POSIX), so the work
// the pipeline would give to helper threads runs on that thread itself.
void RunOnSystemThread(const std::function<void()>& body, bool oneCore);

}  // namespace zur_test

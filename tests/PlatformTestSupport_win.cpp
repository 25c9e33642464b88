// The test support's Windows body: the test binary run again as a child
// (CreateProcessW, a job object for the memory limit), the read-only
// attribute, the NUL device, cmd.exe.
#include "PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#include "TestSupport.h"
#include "fileio/ErrorText.h"

namespace zur_test {

namespace {

// Set in a child: which FinishesWithin call of the test it performs, and
// the file it leaves the text in.
constexpr const wchar_t* kChildCall = L"ZUR_TEST_CHILD_CALL";
constexpr const wchar_t* kChildResult = L"ZUR_TEST_CHILD_RESULT";

std::wstring Environment(const wchar_t* name) {
  const DWORD size = ::GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return std::wstring();
  std::wstring value(size, L'\0');
  value.resize(::GetEnvironmentVariableW(name, value.data(), size));
  return value;
}

std::wstring ThisProgram() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = ::GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (n < path.size()) return path.substr(0, n);
    path.resize(path.size() * 2);
  }
}

std::string CurrentTest() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return test ? std::string(test->test_suite_name()) + "." + test->name() : std::string();
}

// An argument for CommandLineToArgvW's rules: quoted, with the backslashes
// before a quote doubled.
std::wstring QuoteArgument(const std::wstring& argument) {
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
    } else {
      if (c == L'"') quoted.append(backslashes + 1, L'\\');
      backslashes = 0;
    }
    quoted += c;
  }
  quoted.append(backslashes, L'\\');
  return quoted + L"\"";
}

struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};

}  // namespace

namespace {

std::string TextOf(const std::function<std::string()>& work) {
  try {
    return work();
  } catch (const std::exception& e) {
    return std::string("exception: ") + e.what();
  }
}

// Without a memory budget: the work runs on a thread of this process, so it
// sees the test's own files. A thread that does not finish in time is left
// behind (Windows cannot stop a thread safely); the test fails on the
// missing text, and the thread ends with the process.
std::optional<std::string> OnThread(int seconds, const std::function<std::string()>& work) {
  struct Shared {
    std::function<std::string()> work;
    std::string text;
  };
  auto* shared = new Shared{work, {}};
  const HANDLE thread = ::CreateThread(
      nullptr, 0,
      [](void* p) -> DWORD {
        auto* s = static_cast<Shared*>(p);
        s->text = TextOf(s->work);
        return 0;
      },
      shared, 0, nullptr);
  if (!thread) {
    delete shared;
    throw std::runtime_error("CreateThread failed");
  }
  const bool finished = ::WaitForSingleObject(thread, DWORD(seconds) * 1000) == WAIT_OBJECT_0;
  ::CloseHandle(thread);
  if (!finished) return std::nullopt;  // shared stays with the thread
  std::string text = std::move(shared->text);
  delete shared;
  return text;
}

}  // namespace

// With a memory budget: a child process, this test binary run again for
// the current test, which performs the test up to the same call. The work
// must therefore not depend on the test's temporary folders (the child has
// its own); the calls before it in that test run again in the child.
std::optional<std::string> FinishesWithin(int seconds, const std::function<std::string()>& work,
                                          uint64_t memoryBudget) {
  if (memoryBudget == 0) return OnThread(seconds, work);
  // Calls are counted per test, so the child can find the same one.
  static std::string countedTest;
  static int calls = 0;
  const std::string test = CurrentTest();
  if (test != countedTest) {
    countedTest = test;
    calls = 0;
  }
  const int call = ++calls;

  const std::wstring wanted = Environment(kChildCall);
  if (!wanted.empty()) {
    if (std::stoi(wanted) != call) return TextOf(work);  // an earlier call: as in the parent
    WriteFileBytes(fs::path(Environment(kChildResult)), TextOf(work));
    std::fflush(nullptr);
    ::ExitProcess(0);
  }

  const TempFolder box;
  const fs::path result = box / "result";
  std::wstring commandLine = QuoteArgument(ThisProgram()) + L" " +
                             QuoteArgument(L"--gtest_filter=" + fs::path(test).wstring()) +
                             L" --gtest_also_run_disabled_tests";
  ::SetEnvironmentVariableW(kChildCall, std::to_wstring(call).c_str());
  ::SetEnvironmentVariableW(kChildResult, result.c_str());

  // The child's own test output would only confuse the caller's.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  Handle nul{::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                           OPEN_EXISTING, 0, nullptr)};
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul.h;
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_SUSPENDED,
                                        nullptr, nullptr, &startup, &process);
  ::SetEnvironmentVariableW(kChildCall, nullptr);
  ::SetEnvironmentVariableW(kChildResult, nullptr);
  if (!started) throw std::runtime_error("CreateProcessW failed: " + SystemErrorText(int(::GetLastError())));
  Handle child{process.hProcess}, thread{process.hThread};

  Handle job;
  {
    job.h = ::CreateJobObjectW(nullptr, nullptr);
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limit{};
    limit.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_PROCESS_MEMORY;
    // The child starts as a copy of this binary without the caller's data,
    // so the budget is the allowance on top of a fresh start's own needs.
    limit.ProcessMemoryLimit = SIZE_T(memoryBudget + (64ull << 20));
    if (job.h) {
      ::SetInformationJobObject(job.h, JobObjectExtendedLimitInformation, &limit, sizeof limit);
      ::AssignProcessToJobObject(job.h, child.h);
    }
  }
  ::ResumeThread(thread.h);

  if (::WaitForSingleObject(child.h, DWORD(seconds) * 1000) != WAIT_OBJECT_0) {
    ::TerminateProcess(child.h, 1);
    ::WaitForSingleObject(child.h, INFINITE);
    return std::nullopt;
  }
  DWORD code = 1;
  ::GetExitCodeProcess(child.h, &code);
  std::error_code ec;
  if (code != 0 || !fs::is_regular_file(result, ec)) return std::nullopt;
  return ReadFileString(result);
}

bool RanUnprivileged() { return false; }

// Windows enforces job memory limits; Wine accepts them and ignores them.
bool MemoryBudgetHolds() { return !UnderWine(); }

// Wine names itself in ntdll.
bool UnderWine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll && ::GetProcAddress(ntdll, "wine_get_version");
}

void MarkAsWritersTemporary(const fs::path& file) {
  const DWORD now = ::GetFileAttributesW(file.c_str());
  if (now == INVALID_FILE_ATTRIBUTES ||
      !::SetFileAttributesW(file.c_str(), (now & ~DWORD(FILE_ATTRIBUTE_NORMAL)) | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM))
    throw std::runtime_error("SetFileAttributesW failed for " + file.u8string());
}

bool CarriesNoWritersMark(const fs::path& file) {
  const DWORD now = ::GetFileAttributesW(file.c_str());
  return now != INVALID_FILE_ATTRIBUTES && !(now & FILE_ATTRIBUTE_SYSTEM);
}

DeniedAccess::DeniedAccess(const fs::path& path, Denial denial) : path_(path), denial_(denial) {
  reason_ = SystemErrorText(denial == Denial::Read ? ERROR_SHARING_VIOLATION : ERROR_ACCESS_DENIED);
  switch (denial) {
    case Denial::Write: {
      const DWORD attributes = ::GetFileAttributesW(path.c_str());
      ok_ = attributes != INVALID_FILE_ATTRIBUTES &&
            ::SetFileAttributesW(path.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
      break;
    }
    case Denial::Read: {
      const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
      ok_ = h != INVALID_HANDLE_VALUE;
      if (ok_) handle_ = h;
      break;
    }
    case Denial::CreateInFolder:
      break;
  }
}

DeniedAccess::~DeniedAccess() {
  if (!ok_) return;
  if (handle_) {
    ::CloseHandle(HANDLE(handle_));
    return;
  }
  const DWORD attributes = ::GetFileAttributesW(path_.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) ::SetFileAttributesW(path_.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
}

// A device name resolves to the device in any folder. A Windows program
// cannot make a Unix FIFO or link under Wine, and Wine shows a dangling Unix
// link as no file at all, so those rows are POSIX only.
void RefusedDestinations::AddNoFiles(const fs::path& folder) {
  entries_.push_back({"the NUL device", folder / "NUL", folder / "NUL", "Not a regular file"});
}

SpecialFiles::SpecialFiles(const fs::path&, const std::string&) { entries_ = {{"device", L"\\\\.\\NUL"}}; }

FileSizeLimit::FileSizeLimit(uint64_t) {}
FileSizeLimit::~FileSizeLimit() {}
std::string FileSizeLimit::reason() const { return SystemErrorText(ERROR_DISK_FULL); }

int OpenCount(const fs::path&) { return -1; }

namespace {
DWORD WINAPI RunBody(LPVOID body) {
  (*static_cast<const std::function<void()>*>(body))();
  return 0;
}
}  // namespace

void RunOnSystemThread(const std::function<void()>& body, bool oneCore) {
  DWORD_PTR process = 0, system = 0;
  const bool limited = oneCore && GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0;
  if (limited && !SetProcessAffinityMask(GetCurrentProcess(), process & (~process + 1)))
    ADD_FAILURE() << "cannot limit the process to one processor";
  HANDLE thread = CreateThread(nullptr, 0, RunBody, const_cast<std::function<void()>*>(&body), 0, nullptr);
  if (!thread) {
    ADD_FAILURE() << "CreateThread failed";
  } else {
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
  }
  if (limited) SetProcessAffinityMask(GetCurrentProcess(), process);
}

std::string ShellQuote(const fs::path& path) { return "\"" + path.u8string() + "\""; }

const char* NullDevice() { return "NUL"; }

// ZUR_TOOL_DIR is the build machine's path of the cache prefix; Wine shows
// it on drive Z:.
std::string Tool(const std::string& name) {
  std::string folder = ZUR_TOOL_DIR;
  if (!folder.empty() && folder[0] == '/') folder = "Z:" + folder;
  for (char& c : folder)
    if (c == '/') c = '\\';
  return "\"" + folder + "\\" + name + ".exe\"";
}

// cmd.exe /s takes exactly the outer quotes away, whatever the line holds;
// the command line is UTF-8 here and UTF-16 for the system.
namespace {

int RunCommandOnce(const std::string& command) {
  std::wstring line = L"cmd.exe /s /c \"" + fs::u8path(command).wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
    return -1;
  Handle child{process.hProcess}, thread{process.hThread};
  ::WaitForSingleObject(child.h, INFINITE);
  DWORD code = 1;
  return ::GetExitCodeProcess(child.h, &code) ? int(code) : -1;
}

}  // namespace

// Under a loaded Wine about one process start in a few hundred exits with 1
// before the program runs. The commands are deterministic oracles (cjpeg,
// djpeg), so running a failed one again cannot hide a real failure: that
// fails every time. Exit code 2 is djpeg's warning, a real answer.
int RunCommand(const std::string& command) {
  int code = RunCommandOnce(command);
  for (int retry = 0; retry < 2 && code != 0 && code != 2; ++retry) code = RunCommandOnce(command);
  return code;
}

ChildProcess::ChildProcess(const fs::path& program, const std::vector<std::string>& args, bool captureOutput) {
  std::wstring commandLine = QuoteArgument(program.wstring());
  for (const std::string& a : args) commandLine += L" " + QuoteArgument(fs::u8path(a).wstring());
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE readEnd = nullptr, writeEnd = nullptr;
  if (captureOutput) {
    if (!::CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return;
    ::SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  } else {
    writeEnd = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr);
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = writeEnd;
  startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const BOOL started = ::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
  if (writeEnd && writeEnd != INVALID_HANDLE_VALUE) ::CloseHandle(writeEnd);
  if (!started) {
    if (readEnd) ::CloseHandle(readEnd);
    return;
  }
  ::CloseHandle(process.hThread);
  process_ = intptr_t(process.hProcess);
  if (readEnd) output_ = intptr_t(readEnd);
}

ChildProcess::~ChildProcess() {
  if (!finished_) {
    Kill();
    Finish();
  }
}

bool ChildProcess::Kill() {
  if (process_ == -1 || finished_) return false;
  if (::WaitForSingleObject(HANDLE(process_), 0) == WAIT_OBJECT_0) return false;
  killed_ = ::TerminateProcess(HANDLE(process_), 1) != 0;
  return killed_;
}

int ChildProcess::ReadOutput(std::string* output, int waitMs) {
  // An anonymous pipe has no wait for data: look every few milliseconds.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(HANDLE(output_), nullptr, 0, nullptr, &available, nullptr)) return -1;
    if (available > 0) {
      char buffer[4096];
      DWORD n = 0;
      if (!::ReadFile(HANDLE(output_), buffer, std::min<DWORD>(available, sizeof buffer), &n, nullptr)) return -1;
      output->append(buffer, n);
      return int(n);
    }
    if (std::chrono::steady_clock::now() >= until) return 0;
    ::Sleep(5);
  }
}

bool ChildProcess::Ended(int waitMs) {
  if (process_ == -1 || finished_) return true;
  if (::WaitForSingleObject(HANDLE(process_), waitMs < 0 ? INFINITE : DWORD(waitMs)) != WAIT_OBJECT_0) return false;
  DWORD code = 1;
  ::GetExitCodeProcess(HANDLE(process_), &code);
  ::CloseHandle(HANDLE(process_));
  finished_ = true;
  code_ = killed_ ? -1 : int(code);
  return true;
}

void ChildProcess::CloseOutput() {
  ::CloseHandle(HANDLE(output_));
  output_ = -1;
}

void Say(int stream, const std::string& text) {
  DWORD written = 0;
  ::WriteFile(::GetStdHandle(stream == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE), text.data(), DWORD(text.size()),
              &written, nullptr);
}

}  // namespace zur_test

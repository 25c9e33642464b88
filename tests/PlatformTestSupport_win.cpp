// The test support's Windows body: the test binary run again as a child
// (CreateProcessW, a job object for the memory limit), the read-only
// attribute, the NUL device, cmd.exe.
#include "PlatformTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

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

std::optional<std::string> FinishesWithin(int seconds, const std::function<std::string()>& work,
                                          uint64_t memoryBudget) {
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
    if (std::stoi(wanted) != call) return work();  // an earlier call: as in the parent
    std::string text;
    try {
      text = work();
    } catch (const std::exception& e) {
      text = std::string("exception: ") + e.what();
    }
    WriteFileBytes(fs::path(Environment(kChildResult)), text);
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
  if (memoryBudget) {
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

SpecialFiles::SpecialFiles(const fs::path&, const std::string&) { entries_ = {{"device", L"\\\\.\\NUL"}}; }

FileSizeLimit::FileSizeLimit(uint64_t) {}
FileSizeLimit::~FileSizeLimit() {}
std::string FileSizeLimit::reason() const { return SystemErrorText(ERROR_DISK_FULL); }

std::string ShellQuote(const fs::path& path) { return "\"" + path.string() + "\""; }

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

// cmd.exe takes the line's outer quotes away when it starts with a quote.
int RunCommand(const std::string& command) {
  const int status = std::system(("\"" + command + "\"").c_str());
  return status < 0 ? -1 : status;
}

}  // namespace zur_test

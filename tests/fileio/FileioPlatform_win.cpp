// The file layer's Windows rows and the cases that exist on Windows only:
// sharing modes, attributes across a replacement, drive and UNC paths,
// names outside the ANSI code page.
#include <gtest/gtest.h>

#include <thread>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include "ErrorCodesTestSupport.h"
#include "FileioPlatform.h"
#include "TestSupport.h"
#include "fileio/AtomicFile.h"
#include "fileio/ErrorText.h"
#include "fileio/File.h"
#include "fileio/FolderList.h"
#include "fileio/PathText.h"

using zur_test::NamesIn;
using zur_test::ReadFileString;
using zur_test::TempFolder;
using zur_test::WriteFileBytes;

namespace fileio_test {

namespace {

// An open handle as a fixture: closed when the table is done.
std::shared_ptr<void> Hold(HANDLE handle) {
  EXPECT_NE(handle, INVALID_HANDLE_VALUE) << ::GetLastError();
  return std::shared_ptr<void>(handle, [](HANDLE h) {
    if (h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  });
}

// The file opened for writing by someone else, sharing reading and writing
// as an editor or a camera's transfer tool may.
std::shared_ptr<void> HoldForWriting(const fs::path& file) {
  return Hold(::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::string Reason(int code) { return SystemErrorText(code); }

void SetAttribute(const fs::path& file, DWORD attribute) {
  const DWORD now = ::GetFileAttributesW(file.c_str());
  ASSERT_NE(now, INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(::SetFileAttributesW(file.c_str(), now | attribute)) << ::GetLastError();
}

DWORD Attributes(const fs::path& file) { return ::GetFileAttributesW(file.c_str()); }

}  // namespace

std::vector<OpenCase> PlatformOpenCases(const fs::path& dir, Keep& keep) {
  WriteFileBytes(dir / "held.jpg", "bytes");
  keep.push_back(HoldForWriting(dir / "held.jpg"));
  WriteFileBytes(dir / "read-only.jpg", "bytes");
  SetAttribute(dir / "read-only.jpg", FILE_ATTRIBUTE_READONLY);
  WriteFileBytes(dir / "hidden.jpg", "bytes");
  SetAttribute(dir / "hidden.jpg", FILE_ATTRIBUTE_HIDDEN);
  const std::wstring pipe = L"\\\\.\\pipe\\zur-test-" + std::to_wstring(::GetCurrentProcessId());
  keep.push_back(Hold(::CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_OUTBOUND, PIPE_TYPE_BYTE, 1, 0, 0, 0, nullptr)));
  // Another reader is welcome: the photo is shared for reading.
  keep.push_back(Hold(::CreateFileW((dir / "photo.jpg").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
  return {{dir / "held.jpg", "Other: " + Reason(zur_test::kSharingViolationCode)},
          {dir / "read-only.jpg", "ok"},
          {dir / "hidden.jpg", "ok"},
          {pipe, "NotRegular: Not a regular file"},
          // The same file spelt with "/" and as a \\?\ path.
          {fs::path(dir.native() + L"/photo.jpg"), "ok"},
          {fs::path(L"\\\\?\\" + (dir / "photo.jpg").native()), "ok"}};
}

std::shared_ptr<void> HoldAsWriter(const fs::path& file) {
  return Hold(::CreateFileW(file.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::vector<SizeCase> PlatformSizeCases(const fs::path& dir, Keep& keep) {
  WriteFileBytes(dir / "held.jpg", "123");
  keep.push_back(HoldForWriting(dir / "held.jpg"));
  WriteFileBytes(dir / "read-only.jpg", "1234");
  SetAttribute(dir / "read-only.jpg", FILE_ATTRIBUTE_READONLY);
  return {{dir / "held.jpg", 0}, {dir / "read-only.jpg", 4}, {"NUL", 0}};
}

// NTFS, FAT and exFAT: 255 UTF-16 units.
std::size_t NameMax(const fs::path&) { return 255; }

void SetModified(const fs::path& file, std::int64_t seconds) {
  const HANDLE h = ::CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const std::uint64_t ticks = std::uint64_t(seconds + 11644473600LL) * 10000000u;
  const FILETIME time{DWORD(ticks), DWORD(ticks >> 32)};
  EXPECT_TRUE(::SetFileTime(h, nullptr, nullptr, &time));
  ::CloseHandle(h);
}

std::vector<StoredCase> PlatformStoredCases() {
  // The ANSI code page: GBK on Chinese Windows, which the tests run as
  // (LANG=zh_CN.UTF-8 gives Wine the code page 936).
  EXPECT_EQ(::GetACP(), 936u) << "the GBK rows need the ANSI code page 936; run Wine with LANG=zh_CN.UTF-8";
  return {{P("C:\\Tools\\"), "C:\\Tools\\"},
          // 用户\照片 in GBK.
          {P("D:\\用户\\照片\\"), "D:\\\xd3\xc3\xbb\xa7\\\xd5\xd5\xc6\xac\\"},
          {P("\\\\server\\共享\\"), "\\\\server\\\xb9\xb2\xcf\xed\\"},
          // Outside GBK: each Korean character becomes "?" (no look-alike).
          {P("E:\\사진\\"), "E:\\??\\"}};
}

std::vector<SeparatorCase> PlatformSeparatorCases() {
  return {
      {"C:\\photos\\small", "C:\\photos\\small\\", "C:\\photos\\small"},
      {"C:\\photos\\small\\", "C:\\photos\\small\\", "C:\\photos\\small"},
      {"C:\\photos\\small\\\\", "C:\\photos\\small\\\\", "C:\\photos\\small"},
      // "/" is a separator too: nothing is added after it.
      {"C:/photos/small/", "C:/photos/small/", "C:/photos/small"},
      {"relative", "relative\\", "relative"},
      // A drive root keeps its single "\".
      {"E:\\", "E:\\", "E:\\"},
      {"D:\\用户\\照片", "D:\\用户\\照片\\", "D:\\用户\\照片"},
      {"\\\\server\\share\\folder", "\\\\server\\share\\folder\\", "\\\\server\\share\\folder"},
      {"\\\\server\\share\\", "\\\\server\\share\\", "\\\\server\\share"},
  };
}

std::vector<NameCase> PlatformNameCases() {
  return {
      {"C:\\Photos\\IMG_01.JPG", "IMG_01.JPG"},
      {"C:IMG_01.JPG", "IMG_01.JPG"},
      {"C:\\Photos/sub\\a.jpg", "a.jpg"},
      {"C:\\Photos\\sub/a.jpg", "a.jpg"},
      {"\\\\server\\share\\照片.jpg", "照片.jpg"},
      {"D:\\사진\\\xf0\x9f\x98\x80.jpg", "\xf0\x9f\x98\x80.jpg"},
      {"C:\\Photos\\", ""},
  };
}

std::vector<fs::path> ExactNames() {
  return {P("사진 01.jpg"), P("\xf0\x9f\x98\x80 smile.JPG"), P("照片 02.jpg")};
}

std::vector<std::pair<std::string, bool>> MakePlatformEntries(const fs::path& dir) {
  WriteFileBytes(dir / "hidden.jpg", "");
  SetAttribute(dir / "hidden.jpg", FILE_ATTRIBUTE_HIDDEN);
  WriteFileBytes(dir / "system.jpg", "");
  SetAttribute(dir / "system.jpg", FILE_ATTRIBUTE_SYSTEM);
  fs::create_directory(dir / "hidden-folder");
  SetAttribute(dir / "hidden-folder", FILE_ATTRIBUTE_HIDDEN);
  WriteFileBytes(dir / "read-only.jpg", "");
  SetAttribute(dir / "read-only.jpg", FILE_ATTRIBUTE_READONLY);
  return {{"read-only.jpg", false}};
}

std::vector<std::string> RefusedNewNames() {
  // Windows cannot hold these in a name; ":" would make a stream of the old file.
  return {"a:b.jpg", "a*b.jpg", "a?b.jpg", "a\"b.jpg", "a<b.jpg", "a>b.jpg", "a|b.jpg"};
}

}  // namespace fileio_test

using namespace fileio_test;

namespace {

// The same folder reached through the administrative share of its drive:
// \\localhost\c$\... (under Wine the test prefix maps it, see
// scripts/wine-env.sh).
fs::path AsUnc(const fs::path& local) {
  const std::wstring text = local.native();
  return fs::path(L"\\\\localhost\\" + text.substr(0, 1) + L"$" + text.substr(2));
}

}  // namespace

TEST(FileWin, ASourceHeldOpenForWritingFailsAtOnceWithTheSystemsText) {
  TempFolder dir;
  const fs::path file = dir.path() / P("照片.jpg");
  WriteFileBytes(file, "bytes");
  Keep keep{HoldForWriting(file)};
  try {
    File::OpenForReading(file);
    FAIL() << "opened a file held open for writing";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code, zur_test::kSharingViolationCode);
    EXPECT_EQ(e.kind, FileError::Other);
    EXPECT_FALSE(e.Reason().empty());
  }
  keep.clear();
  EXPECT_EQ(File::OpenForReading(file).Size(), 5u) << "readable again once the writer is gone";
}

// The same with the writer in another process: zur_hold_open.exe (beside
// this test) opens the photo for writing, says "held", and keeps it open
// until the release mark appears.
TEST(FileWin, ASourceHeldOpenForWritingByAnotherProcessIsRefused) {
  TempFolder dir;
  const fs::path file = dir.path() / P("照片 02.jpg");
  WriteFileBytes(file, "bytes");
  std::wstring self(MAX_PATH, L'\0');
  self.resize(::GetModuleFileNameW(nullptr, self.data(), DWORD(self.size())));
  const fs::path holder = fs::path(self).parent_path() / L"zur_hold_open.exe";
  const fs::path release = dir.path() / "release";

  // Under a loaded Wine a process start now and then fails before the
  // program runs: a holder that never said "held" is started again.
  HANDLE said = nullptr;
  PROCESS_INFORMATION child{};
  bool held = false;
  for (int attempt = 0; attempt < 3 && !held; ++attempt) {
    if (said) {
      WriteFileBytes(release, "");
      ::CloseHandle(said);
      ::WaitForSingleObject(child.hProcess, 10000);
      ::CloseHandle(child.hProcess);
      ::CloseHandle(child.hThread);
      fs::remove(release);
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE output = nullptr;
    ASSERT_TRUE(::CreatePipe(&said, &output, &inherit, 0));
    ::SetHandleInformation(said, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = output;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = L"\"" + holder.native() + L"\" \"" + file.native() + L"\" \"" + release.native() + L"\"";
    child = PROCESS_INFORMATION{};
    ASSERT_TRUE(::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                                 nullptr, &startup, &child))
        << ::GetLastError();
    ::CloseHandle(output);
    char text[5] = {};
    DWORD n = 0, got = 0;
    while (got < sizeof text && ::ReadFile(said, text + got, DWORD(sizeof text - got), &n, nullptr) && n > 0) got += n;
    held = got == sizeof text && std::string(text, got) == "held\n";
  }
  ASSERT_TRUE(held) << "the other process did not open the photo";

  try {
    File::OpenForReading(file);
    ADD_FAILURE() << "a photo held open for writing was opened";
  } catch (const FileError& e) {
    EXPECT_EQ(e.code, zur_test::kSharingViolationCode);
  }
  EXPECT_EQ(FileSizeOrZero(file), 0u) << "the size label shows 0 for a photo being written";

  WriteFileBytes(release, "");
  EXPECT_EQ(::WaitForSingleObject(child.hProcess, 10000), WAIT_OBJECT_0);
  ::CloseHandle(said);
  ::CloseHandle(child.hProcess);
  ::CloseHandle(child.hThread);
  EXPECT_EQ(FileSizeOrZero(file), 5u) << "readable again once the writer has gone";
}

// What the replaced file keeps: its archive and hidden attributes; never
// the temporary's own hidden attribute.
TEST(AtomicFileWin, KeepsTheAttributesOfTheReplacedFileAndNoneOfTheTemporarys) {
  TempFolder dir;
  const fs::path fresh = dir.path() / "new.jpg";
  ReplaceFileAtomically(fresh, "new", 3);
  EXPECT_EQ(Attributes(fresh) & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM), 0u);

  const fs::path hidden = dir.path() / "hidden.ini";
  WriteFileBytes(hidden, "old");
  SetAttribute(hidden, FILE_ATTRIBUTE_HIDDEN);
  ReplaceFileAtomically(hidden, "new", 3);
  EXPECT_EQ(ReadFileString(hidden), "new");
  EXPECT_NE(Attributes(hidden) & FILE_ATTRIBUTE_HIDDEN, 0u);
  EXPECT_EQ(NamesIn(dir.path()).size(), 2u);
}

// Windows will not rename over a file another program has open without
// delete sharing (a viewer showing the photo): the old file stays whole and
// no temporary is left.
TEST(AtomicFileWin, ATargetInUseIsLeftWholeAndTheTemporaryRemoved) {
  TempFolder dir;
  const fs::path file = dir.path() / "in-use.jpg";
  WriteFileBytes(file, "old");
  Keep keep{Hold(::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr))};
  try {
    ReplaceFileAtomically(file, "new", 3);
    ADD_FAILURE() << "replaced a file that is in use";
  } catch (const AtomicWriteError& e) {
    EXPECT_EQ(e.stage, AtomicWriteError::Rename);
    EXPECT_NE(e.error, 0);
  }
  keep.clear();
  EXPECT_EQ(ReadFileString(file), "old");
  EXPECT_EQ(NamesIn(dir.path()).size(), 1u) << "no temporary left";
}

// Names outside GBK survive every step: written, listed, read back.
TEST(AtomicFileWin, NamesOutsideTheCodePageAreWrittenAndReadAsThemselves) {
  TempFolder dir;
  for (const fs::path& name : ExactNames()) {
    const fs::path file = dir.path() / name;
    ReplaceFileAtomically(file, "bytes", 5);
    EXPECT_EQ(File::OpenForReading(file).Size(), 5u) << name.u8string();
    EXPECT_EQ(FileSizeOrZero(file), 5u);
  }
  std::vector<FolderItem> items;
  ASSERT_TRUE(ListFolder(dir.path(), false, items));
  EXPECT_EQ(items.size(), ExactNames().size());
  for (const FolderItem& item : items) EXPECT_EQ(FileSizeOrZero(dir.path() / item.name), 5u) << item.name.u8string();
}

// A UNC output folder: the replacement, the listing and the file calls take
// \\server\share\folder paths like drive paths.
TEST(AtomicFileWin, WritesIntoAUncFolder) {
  TempFolder dir;
  const fs::path unc = AsUnc(dir.path());
  ASSERT_NE(::GetFileAttributesW(unc.c_str()), INVALID_FILE_ATTRIBUTES)
      << MessageText(unc) << " is not reachable (Wine: scripts/wine-env.sh maps \\\\localhost\\c$)";
  const fs::path target = AppendName(WithTrailingSeparator(unc), P("照片.jpg"));
  ReplaceFileAtomically(target, "first", 5);
  ReplaceFileAtomically(target, "second", 6);
  EXPECT_EQ(ReadFileString(dir.path() / P("照片.jpg")), "second");
  EXPECT_EQ(FileSizeOrZero(target), 6u);
  std::vector<FolderItem> items;
  ASSERT_TRUE(ListFolder(unc, false, items));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].name, P("照片.jpg"));
  EXPECT_TRUE(RenameEntry(target, AppendName(WithTrailingSeparator(unc), P("b.jpg"))));
  EXPECT_TRUE(fs::exists(dir.path() / "b.jpg"));
}

// Names differ in letter case only: the rename is not refused as one onto
// an existing entry. (Windows then shows the new spelling; Wine keeps the
// old one on its Unix file system, so only the outcome is checked.)
TEST(FolderListWin, ALetterCaseRenameIsNoRenameOntoAnotherEntry) {
  TempFolder dir;
  WriteFileBytes(dir / "img_01.jpg", "old");
  EXPECT_TRUE(RenameEntry(dir / "img_01.jpg", dir / "IMG_01.JPG"));
  EXPECT_EQ(ReadFileString(dir / "IMG_01.JPG"), "old");
  EXPECT_EQ(NamesIn(dir.path()).size(), 1u);
}

namespace {

// The file's access list as SDDL text, "" when it has none to show.
std::wstring AccessListText(const fs::path& file) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  PACL list = nullptr;
  if (::GetNamedSecurityInfoW(file.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                              nullptr, &descriptor) != ERROR_SUCCESS)
    return L"";
  LPWSTR text = nullptr;
  std::wstring result;
  if (::ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr))
    result = text;
  ::LocalFree(text);
  ::LocalFree(descriptor);
  return result;
}

}  // namespace

// What ReplaceFileW keeps, the replacement keeps too: the access list the
// user gave the photo (here a protected one: Everyone may read, the owner
// everything) and its alternate data streams, the Zone.Identifier of a
// downloaded photo among them. Wine keeps no streams: that part shows on
// Windows only.
TEST(AtomicFileWin, KeepsTheAccessListAndTheStreamsOfTheReplacedFile) {
  TempFolder dir;
  const fs::path file = dir.path() / P("下载.jpg");
  WriteFileBytes(file, "old");
  PSECURITY_DESCRIPTOR wanted = nullptr;
  ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;FA;;;OW)(A;;FR;;;WD)", SDDL_REVISION_1,
                                                                      &wanted, nullptr));
  PACL list = nullptr;
  BOOL present = FALSE, defaulted = FALSE;
  ASSERT_TRUE(::GetSecurityDescriptorDacl(wanted, &present, &list, &defaulted));
  ASSERT_EQ(::SetNamedSecurityInfoW(const_cast<wchar_t*>(file.c_str()), SE_FILE_OBJECT,
                                    DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                    list, nullptr),
            DWORD(ERROR_SUCCESS));
  ::LocalFree(wanted);
  const std::wstring before = AccessListText(file);
  // Whether the system kept the list given (Wine keeps what it is given in
  // an extended attribute where the file system has them).
  const bool lists = before.find(L"(A;;FR;;;WD)") != std::wstring::npos;

  const std::wstring zone = L":Zone.Identifier";
  const std::string zoneText = "[ZoneTransfer]\r\nZoneId=3\r\n";
  // Wine's drives do not say they keep named streams (and a ":" name there
  // is a file of its own).
  DWORD flags = 0;
  const std::wstring root = file.root_path().native();
  const bool streams = ::GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
                       (flags & FILE_NAMED_STREAMS);
  if (streams) {
    const HANDLE stream = ::CreateFileW((file.native() + zone).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(stream, INVALID_HANDLE_VALUE);
    DWORD n = 0;
    ::WriteFile(stream, zoneText.data(), DWORD(zoneText.size()), &n, nullptr);
    ::CloseHandle(stream);
  }

  ReplaceFileAtomically(file, "new", 3);
  EXPECT_EQ(ReadFileString(file), "new");
  if (lists) EXPECT_EQ(AccessListText(file), before);
  if (streams) EXPECT_EQ(ReadFileString(fs::path(file.native() + zone)), zoneText);
  EXPECT_EQ(NamesIn(dir.path()).size(), 1u) << "no temporary left";
  if (!lists || !streams)
    GTEST_SKIP() << (lists ? "" : "this system keeps no access list that is set; ")
                 << (streams ? "" : "this file system keeps no alternate data streams (Wine)");
}

// A viewer, the thumbnailer or a virus scanner holds a new photo for a
// moment without delete sharing: the replacement waits for it (about a
// second) instead of failing.
TEST(AtomicFileWin, ATargetHeldForAMomentIsReplacedOnceLetGo) {
  TempFolder dir;
  const fs::path file = dir.path() / "busy.jpg";
  WriteFileBytes(file, "old");
  const HANDLE held = ::CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  std::thread viewer([held] {
    ::Sleep(300);
    ::CloseHandle(held);
  });
  try {
    ReplaceFileAtomically(file, "new", 3);
  } catch (const AtomicWriteError& e) {
    ADD_FAILURE() << e.what();
  }
  viewer.join();
  EXPECT_EQ(ReadFileString(file), "new");
  EXPECT_EQ(NamesIn(dir.path()).size(), 1u) << "no temporary left";
}

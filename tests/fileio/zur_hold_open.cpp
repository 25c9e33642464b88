// Holds a file open for writing, as a program saving a photo does, until a
// second file (the release mark) appears, at most a minute. Prints "held"
// once the file is open, so a test knows when the other process really holds
// it. The mark is a file rather than the end of standard input: under Wine
// an inherited input pipe now and then reads as ended at once. Windows only.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) return 2;
  const HANDLE file = ::CreateFileW(argv[1], GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 1;
  DWORD n = 0;
  ::WriteFile(::GetStdHandle(STD_OUTPUT_HANDLE), "held\n", 5, &n, nullptr);
  ::CloseHandle(::GetStdHandle(STD_OUTPUT_HANDLE));
  for (int waited = 0; waited < 60000 && ::GetFileAttributesW(argv[2]) == INVALID_FILE_ATTRIBUTES; waited += 20)
    ::Sleep(20);
  ::CloseHandle(file);
  return 0;
}

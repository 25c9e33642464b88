// Started by the shell for a test's own address protocol: writes how it was
// asked to show its first window ("<flag> <show command>", the flag 1 when
// STARTF_USESHOWWINDOW is set) into the file its first argument names.
#include <windows.h>

#include <cstdio>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) return 2;
  STARTUPINFOW info{};
  info.cb = sizeof info;
  GetStartupInfoW(&info);
  FILE* report = _wfopen(argv[1], L"w");
  if (!report) return 1;
  std::fprintf(report, "%d %d", (info.dwFlags & STARTF_USESHOWWINDOW) ? 1 : 0, int(info.wShowWindow));
  return std::fclose(report) == 0 ? 0 : 1;
}

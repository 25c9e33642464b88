// zur_desktop_holder [READY_FILE]: under Wine, holds the desktop of its
// prefix until it is ended (wineserver -k). Its first window makes Wine
// start explorer.exe, the desktop's process, which ends a second after the
// desktop's last program: started apart by a CI step before any test
// (scripts/wine-server.sh), this keeps that one explorer.exe for the whole
// step, so that no test starts one that would inherit its output. Creates
// READY_FILE once the desktop is there.
#include <windows.h>

int wmain(int argc, wchar_t** argv) {
  CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  if (argc > 1) {
    const HANDLE ready = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (ready != INVALID_HANDLE_VALUE) CloseHandle(ready);
  }
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
  return 0;
}

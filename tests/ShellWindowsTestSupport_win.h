// Windows only: finding the shell's own windows that a test drives.
#pragma once

#include <windows.h>
#include <commctrl.h>

#include <string>

namespace zur_test {

// The shell's folder browser once it shows: a visible dialog of this thread
// holding a tree view. (Until its loop first idles it is there but hidden,
// and so are its controls.)
inline HWND FindFolderBrowser() {
  HWND found = nullptr;
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND window, LPARAM result) -> BOOL {
        wchar_t className[64] = {};
        GetClassNameW(window, className, 64);
        if (std::wstring(className) == L"#32770" && IsWindowVisible(window) &&
            FindWindowExW(window, nullptr, WC_TREEVIEWW, nullptr)) {
          *reinterpret_cast<HWND*>(result) = window;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&found));
  return found;
}

}  // namespace zur_test

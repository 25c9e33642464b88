// SystemErrorText on Windows: FormatMessageW for a GetLastError value, in
// the user's language, as UTF-8.
#include "fileio/ErrorText.h"

#include <windows.h>

#include "fileio/WinText.h"

std::string SystemErrorText(int error) {
  wchar_t* buffer = nullptr;
  const DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      DWORD(error), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = n > 0 ? Utf8FromWide(std::wstring_view(buffer, n)) : std::string();
  if (buffer) ::LocalFree(buffer);
  text = TrimmedReason(text);
  return text.empty() ? "Error " + std::to_string(error) : text;
}

// Windows: a path is UTF-16; the settings file holds it in the ANSI code
// page, messages in UTF-8. "\" is the separator, "/" and ":" also end a
// directory part of a source's text.
#include "fileio/PathText.h"

#include <windows.h>

#include <cwctype>

#include "fileio/WinText.h"

namespace fs = std::filesystem;

namespace {

std::string Narrow(UINT codePage, DWORD flags, std::wstring_view text) {
  if (text.empty()) return {};
  int n = ::WideCharToMultiByte(codePage, flags, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  // Some code pages take no flags: UTF-8 as the ANSI code page (the "use
  // UTF-8 for worldwide language support" setting), the ISO-2022 ones.
  if (n == 0 && flags != 0 && ::GetLastError() == ERROR_INVALID_FLAGS) {
    flags = 0;
    n = ::WideCharToMultiByte(codePage, flags, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  }
  std::string out(std::size_t(n > 0 ? n : 0), '\0');
  if (n > 0) ::WideCharToMultiByte(codePage, flags, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring Widen(UINT codePage, std::string_view text) {
  if (text.empty()) return {};
  const int n = ::MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring out(std::size_t(n > 0 ? n : 0), L'\0');
  if (n > 0) ::MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), out.data(), n);
  return out;
}

}  // namespace

std::string Utf8FromWide(std::wstring_view text) { return Narrow(CP_UTF8, 0, text); }

std::wstring WideFromUtf8(std::string_view text) { return Widen(CP_UTF8, text); }

std::string MessageText(const fs::path& path) { return Utf8FromWide(path.native()); }

// No best-fit mapping: a character outside the code page becomes "?" rather
// than a look-alike that names another file.
std::string StoredText(const fs::path& path) { return Narrow(CP_ACP, WC_NO_BEST_FIT_CHARS, path.native()); }

fs::path PathFromStored(const std::string& text) { return fs::path(Widen(CP_ACP, text)); }

fs::path ShortPathForm(const fs::path& path) {
  // The size asked first includes the terminating zero; the name may change
  // between the calls, so a second answer that does not fit gives nothing.
  const DWORD n = ::GetShortPathNameW(path.c_str(), nullptr, 0);
  if (n == 0) return {};
  std::wstring out(n, L'\0');
  const DWORD written = ::GetShortPathNameW(path.c_str(), out.data(), n);
  if (written == 0 || written >= n) return {};
  out.resize(written);
  return fs::path(std::move(out));
}

fs::path SpelledAsStored(const fs::path& path) {
  std::wstring root = path.root_name().native();
  if (root.size() == 2 && root[1] == L':') root[0] = wchar_t(std::towupper(root[0]));
  fs::path out = fs::path(root) / path.root_directory();
  bool found = true;
  for (const fs::path& element : path.relative_path()) {
    const std::wstring& name = element.native();
    // Wildcards would make the lookup a search; "." and ".." name no entry.
    if (found && (name.find_first_of(L"*?") != std::wstring::npos || name == L"." || name == L".."))
      found = false;
    if (found) {
      WIN32_FIND_DATAW data;
      const HANDLE search = ::FindFirstFileW((out / element).c_str(), &data);
      if (search == INVALID_HANDLE_VALUE) {
        found = false;
      } else {
        ::FindClose(search);
        out /= data.cFileName;
        continue;
      }
    }
    out /= element;
  }
  return out;
}

fs::path FileNamePart(const fs::path& source) {
  const std::wstring& text = source.native();
  return fs::path(text.substr(text.find_last_of(L"\\/:") + 1));
}

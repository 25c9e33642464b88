// Windows: argv holds the names in the ANSI code page (a character outside
// it is lost), so they are taken again from the UTF-16 command line, split
// as the system splits it.
#include "app/StartArguments.h"

#include <windows.h>
#include <shellapi.h>

namespace fs = std::filesystem;

std::vector<fs::path> start_platform::GivenArguments(const std::vector<char*>&) {
  int count = 0;
  LPWSTR* args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  std::vector<fs::path> names;
  if (!args) return names;
  names.reserve(size_t(count));
  for (int i = 0; i < count; ++i) names.emplace_back(std::wstring(args[i]));
  ::LocalFree(args);
  return names;
}

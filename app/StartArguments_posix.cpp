// POSIX: argv's bytes are the names.
#include "app/StartArguments.h"

namespace fs = std::filesystem;

std::vector<fs::path> start_platform::GivenArguments(const std::vector<char*>& given) {
  std::vector<fs::path> names;
  names.reserve(given.size());
  for (const char* arg : given) names.emplace_back(arg ? arg : "");
  return names;
}

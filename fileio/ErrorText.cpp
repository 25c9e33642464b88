#include "fileio/ErrorText.h"

#include <system_error>

#include "fileio/PathText.h"

std::string TrimmedReason(std::string text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
    text.pop_back();
  return text;
}

std::string AbsoluteText(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return MessageText(ec ? path : absolute);
}

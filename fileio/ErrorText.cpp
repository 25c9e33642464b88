/*
 * Prepares two pieces of an error message: a reason stripped of its trailing punctuation, and a
 * path made absolute before MessageText turns it into text.
 */
#include "fileio/ErrorText.h"

#include <system_error>

#include "fileio/PathText.h"

std::string TrimmedReason(std::string text) {
  // "。" (U+3002 in UTF-8) ends the system's texts on Chinese Windows.
  static constexpr char kIdeographicFullStop[] = "\xe3\x80\x82";
  // Loops because endings mix: "denied.\r\n" loses three characters, one per pass.
  while (!text.empty()) {
    const char c = text.back();
    if (c == ' ' || c == '\n' || c == '\r' || c == '.')
      text.pop_back();
    else if (text.size() >= 3 && text.compare(text.size() - 3, 3, kIdeographicFullStop) == 0)
      text.resize(text.size() - 3);
    else
      break;
  }
  return text;
}

std::string AbsoluteText(const std::filesystem::path& path) {
  std::error_code ec;
  const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
  return MessageText(ec ? path : absolute);
}

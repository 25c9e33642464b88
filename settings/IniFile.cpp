#include "settings/IniFile.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "fileio/AtomicFile.h"

namespace ini {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kCrLf = "\r\n";

// Space, tab and CR: what the profile reader trims (the CR of a CR LF line
// end included).
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view Trim(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  return true;
}

struct LineInfo {
  enum Kind { Blank, Section, Key, Other } kind = Blank;
  std::string_view name;   // section name, or trimmed key name
  std::string_view value;  // trimmed value of a key line
};

// What one line (without its LF) is; see the rules in IniFile.h.
LineInfo Classify(std::string_view line) {
  LineInfo info;
  const std::string_view text = Trim(line);
  if (text.empty()) return info;
  if (text.front() == '[') {
    const size_t close = text.rfind(']');
    if (close != std::string_view::npos) {
      info.kind = LineInfo::Section;
      info.name = text.substr(1, close - 1);
      return info;
    }
    // No "]": not a header; an ordinary line of the current section.
  }
  const size_t eq = text.find('=');
  if (eq == std::string_view::npos) {
    info.kind = LineInfo::Other;
    return info;
  }
  info.kind = LineInfo::Key;
  info.name = Trim(text.substr(0, eq));
  info.value = Trim(text.substr(eq + 1));
  return info;
}

// One line of content: [begin, end) without the LF; next is where the
// following line begins (content.size() after the last line).
struct Line {
  size_t begin;
  size_t end;
  size_t next;
  bool hasLf;
};

// Calls visit(line, info) for each line in order until it returns false.
template <typename Visit>
void ForEachLine(std::string_view content, Visit visit) {
  size_t pos = content.substr(0, kBom.size()) == kBom ? kBom.size() : 0;
  while (pos < content.size()) {
    const size_t lf = content.find('\n', pos);
    Line line{pos, lf == std::string_view::npos ? content.size() : lf,
              lf == std::string_view::npos ? content.size() : lf + 1, lf != std::string_view::npos};
    if (!visit(line, Classify(content.substr(line.begin, line.end - line.begin)))) return;
    pos = line.next;
  }
}

// The line end that completes a file (or prefix) whose last line has none.
std::string_view EndOfLastLine(std::string_view prefix) {
  return (!prefix.empty() && prefix.back() == '\r') ? kCrLf.substr(1) : kCrLf;
}

}  // namespace

std::optional<std::string> FindValue(std::string_view content, std::string_view section,
                                     std::string_view key) {
  section = Trim(section);
  key = Trim(key);
  bool inSection = false;
  std::optional<std::string_view> found;
  ForEachLine(content, [&](const Line&, const LineInfo& info) {
    if (info.kind == LineInfo::Section) {
      if (inSection) return false;  // only the first header of the name counts
      inSection = EqualsNoCase(info.name, section);
      return true;
    }
    if (inSection && info.kind == LineInfo::Key && EqualsNoCase(info.name, key)) {
      found = info.value;
      return false;
    }
    return true;
  });
  if (!found) return std::nullopt;

  std::string_view value = *found;
  value = value.substr(0, value.find('\0'));
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    value = value.substr(1, value.size() - 2);
  return std::string(value.substr(0, kIniValueMaxBytes));
}

std::string ApplyWrite(std::string_view content, std::string_view section, std::string_view key,
                       std::string_view value) {
  section = Trim(section);
  key = Trim(key);

  bool inSection = false;
  bool sectionFound = false;
  std::optional<Line> keyLine;
  std::string_view keyName;
  Line last{};  // last non-blank line of the section, its header at first
  ForEachLine(content, [&](const Line& line, const LineInfo& info) {
    if (info.kind == LineInfo::Section) {
      if (inSection) return false;
      if (EqualsNoCase(info.name, section)) {
        inSection = sectionFound = true;
        last = line;
      }
      return true;
    }
    if (!inSection || info.kind == LineInfo::Blank) return true;
    if (info.kind == LineInfo::Key && EqualsNoCase(info.name, key)) {
      keyLine = line;
      keyName = info.name;
      return false;
    }
    last = line;
    return true;
  });

  std::string out;
  if (keyLine) {
    // Replace the line's text, keep its line end (CR LF, LF or none).
    size_t textEnd = keyLine->end;
    if (textEnd > keyLine->begin && content[textEnd - 1] == '\r') --textEnd;
    out.reserve(content.size() + keyName.size() + value.size() + 1);
    out.append(content.substr(0, keyLine->begin));
    out.append(keyName).append("=").append(value);
    out.append(content.substr(textEnd));
    return out;
  }

  const std::string_view keyText = key;
  if (sectionFound) {
    // New key right after the section's last non-blank line.
    const std::string_view head = content.substr(0, last.next);
    out.reserve(content.size() + keyText.size() + value.size() + 5);
    out.append(head);
    if (!last.hasLf) out.append(EndOfLastLine(head));
    out.append(keyText).append("=").append(value).append(kCrLf);
    out.append(content.substr(last.next));
    return out;
  }

  // New section at the end of the file.
  out.reserve(content.size() + section.size() + keyText.size() + value.size() + 8);
  out.append(content);
  const bool onlyBom = content == kBom;
  if (!content.empty() && !onlyBom && content.back() != '\n') out.append(EndOfLastLine(content));
  out.append("[").append(section).append("]").append(kCrLf);
  out.append(keyText).append("=").append(value).append(kCrLf);
  return out;
}

}  // namespace ini

namespace {

enum class Load { Loaded, Missing, Refused };

// Reads the file's bytes, at most limit of them; too_big tells whether there
// were more. Missing: no regular file at the path (absent, a folder, a FIFO,
// a device) or a folder on the way is not one. Refused: a regular file (or
// something else) that exists but cannot be read.
Load LoadFile(const std::filesystem::path& path, std::string& data, bool& tooBig) {
  data.clear();
  tooBig = false;
  // O_NONBLOCK: opening a FIFO must not wait for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR || errno == EISDIR) return Load::Missing;
    return Load::Refused;
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};

  struct stat info {};
  if (::fstat(fd, &info) != 0) return Load::Refused;
  if (S_ISDIR(info.st_mode)) return Load::Missing;
  if (!S_ISREG(info.st_mode)) return Load::Refused;

  const std::uintmax_t limit = kIniMaxFileBytes;
  if (info.st_size > 0) data.reserve(size_t(std::min<std::uintmax_t>(std::uintmax_t(info.st_size), limit)));
  char buffer[65536];
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Load::Refused;
    }
    if (n == 0) break;
    const size_t room = size_t(limit - data.size());
    if (size_t(n) > room) {
      data.append(buffer, room);
      tooBig = true;
      break;
    }
    data.append(buffer, size_t(n));
  }
  return Load::Loaded;
}

}  // namespace

TIniFile::TIniFile(std::filesystem::path path) : path_(std::move(path)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  try {
    std::string data;
    bool tooBig = false;
    if (LoadFile(path_, data, tooBig) != Load::Loaded) return def;
    std::optional<std::string> value = ini::FindValue(data, section, key);
    return value ? *value : def;
  } catch (const std::bad_alloc&) {
    return def;
  }
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  const std::string message = "Unable to write to " + AbsoluteText(path_);
  try {
    std::string data;
    bool tooBig = false;
    switch (LoadFile(path_, data, tooBig)) {
      case Load::Loaded:
        break;
      case Load::Missing:
        data.clear();
        break;
      case Load::Refused:
        throw SettingsError(message);
    }
    if (tooBig) throw SettingsError(message);
    const std::string next = ini::ApplyWrite(data, section, key, value);
    if (next.size() > kIniMaxFileBytes) throw SettingsError(message);
    ReplaceFileAtomically(path_, next.data(), next.size());
  } catch (const AtomicWriteError&) {
    throw SettingsError(message);
  } catch (const std::bad_alloc&) {
    throw SettingsError(message);
  }
}

int StrToInt(const std::string& text) {
  const auto fail = [&text]() -> int {
    throw InvalidIntegerError("'" + text + "' is not a valid integer value");
  };
  const size_t n = text.size();
  size_t i = 0;
  while (i < n && text[i] == ' ') ++i;
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';

  bool hex = false;
  if (i < n && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
    hex = true;
    i += 1;
  } else if (i + 1 < n && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  if (i == n) return fail();

  std::uint64_t magnitude = 0;
  const std::uint64_t cap = hex ? 0xFFFFFFFFull : 0x80000000ull;
  for (; i < n; ++i) {
    const char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = unsigned(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      digit = unsigned(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F')
      digit = unsigned(c - 'A' + 10);
    else
      return fail();
    magnitude = magnitude * (hex ? 16 : 10) + digit;
    if (magnitude > cap) return fail();
  }

  if (hex) {
    // Up to 32 bits, taken as a signed 32-bit value, then the sign.
    std::uint32_t bits = std::uint32_t(magnitude);
    if (negative) bits = 0u - bits;
    return bits <= std::uint32_t(INT_MAX) ? int(bits) : int(std::int64_t(bits) - (std::int64_t(1) << 32));
  }
  if (!negative && magnitude > std::uint64_t(INT_MAX)) return fail();
  return negative ? int(-std::int64_t(magnitude)) : int(magnitude);
}

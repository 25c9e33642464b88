#include "settings/IniFile.h"

#include <algorithm>
#include <utility>
#include <climits>
#include <new>

#include "fileio/AtomicFile.h"
#include "fileio/ErrorText.h"
#include "fileio/File.h"
#include "settings/ConfigPlatform.h"

namespace ini {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kCrLf = "\r\n";

// Space and tab: what the profile reader trims. (CR never reaches here: it
// ends a line.)
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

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

// What one line (without its line end) is; see the rules in IniFile.h.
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

// One line of content: [begin, end) without its line end; next is where the
// following line begins (content.size() after the last line). A line ends
// at CR LF, at LF or at CR alone.
struct Line {
  size_t begin;
  size_t end;
  size_t next;
  bool hasEnd;
};

// Calls visit(line, info) for each line in order until it returns false.
template <typename Visit>
void ForEachLine(std::string_view content, Visit visit) {
  size_t pos = content.substr(0, kBom.size()) == kBom ? kBom.size() : 0;
  while (pos < content.size()) {
    const size_t stop = content.find_first_of("\r\n", pos);
    Line line{pos, content.size(), content.size(), false};
    if (stop != std::string_view::npos) {
      const bool crLf = content[stop] == '\r' && stop + 1 < content.size() && content[stop + 1] == '\n';
      line = Line{pos, stop, stop + (crLf ? 2 : 1), true};
    }
    if (!visit(line, Classify(content.substr(line.begin, line.end - line.begin)))) return;
    pos = line.next;
  }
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

std::string UnstorableReason(std::string_view value) {
  if (value.find_first_of("\r\n") != std::string_view::npos) return "it holds a line break";
  if (value.find('\0') != std::string_view::npos) return "it holds a NUL byte";
  if (!value.empty() && (IsBlank(value.front()) || IsBlank(value.back()))) return "it begins or ends with a blank";
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
    return "it is enclosed in quotation marks";
  if (value.size() > kIniValueMaxBytes) return "it is longer than " + std::to_string(kIniValueMaxBytes) + " bytes";
  return "";
}

std::string UnstorableNameReason(std::string_view name, bool isKey) {
  if (name.find_first_of("\r\n") != std::string_view::npos) return "it holds a line break";
  if (name.find('\0') != std::string_view::npos) return "it holds a NUL byte";
  if (isKey && name.find('=') != std::string_view::npos) return "it holds \"=\"";
  return "";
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
    // Replace the line's text, keep its line end (CR LF, LF, CR or none).
    out.reserve(content.size() + keyName.size() + value.size() + 1);
    out.append(content.substr(0, keyLine->begin));
    out.append(keyName).append("=").append(value);
    out.append(content.substr(keyLine->end));
    return out;
  }

  const std::string_view keyText = key;
  if (sectionFound) {
    // New key right after the section's last non-blank line.
    const std::string_view head = content.substr(0, last.next);
    out.reserve(content.size() + keyText.size() + value.size() + 5);
    out.append(head);
    if (!last.hasEnd) out.append(kCrLf);
    out.append(keyText).append("=").append(value).append(kCrLf);
    out.append(content.substr(last.next));
    return out;
  }

  // New section at the end of the file.
  out.reserve(content.size() + section.size() + keyText.size() + value.size() + 8);
  out.append(content);
  const bool onlyBom = content == kBom;
  if (!content.empty() && !onlyBom && content.back() != '\n' && content.back() != '\r') out.append(kCrLf);
  out.append("[").append(section).append("]").append(kCrLf);
  out.append(keyText).append("=").append(value).append(kCrLf);
  return out;
}

}  // namespace ini

namespace {

enum class Load { Loaded, Missing, Refused };

// Reads the file's bytes, at most kIniMaxFileBytes of them; tooBig tells
// whether there were more. Missing: no file at the path (absent, a folder)
// or a folder on the way is not one. Refused: something that exists but
// cannot be read, or is no regular file (a FIFO, a device: never waited
// for).
Load LoadFile(const std::filesystem::path& path, std::string& data, bool& tooBig) {
  data.clear();
  tooBig = false;
  try {
    File file = File::OpenForReading(path);
    data.resize(size_t(std::min<std::uintmax_t>(file.Size(), kIniMaxFileBytes)));
    data.resize(file.ReadUpTo(data.data(), data.size()));
    if (data.size() == kIniMaxFileBytes) {
      char probe;
      tooBig = file.ReadUpTo(&probe, 1) > 0;
    }
    return Load::Loaded;
  } catch (const FileError& e) {
    if (e.kind == FileError::NotFound || e.kind == FileError::IsFolder) return Load::Missing;
    return Load::Refused;
  }
}

// The lock file of a settings file: hidden, beside it.
std::filesystem::path LockFileOf(const std::filesystem::path& path) {
  std::filesystem::path name = ".";
  name += path.filename();
  name += ".lock";
  return path.parent_path() / name;
}

}  // namespace

TIniFile::TIniFile(std::filesystem::path path) : path_(std::move(path)) {}

TIniFile::TIniFile(std::filesystem::path path, std::filesystem::path shadowed)
    : path_(std::move(path)), shadowed_(std::move(shadowed)) {}

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& def) const {
  try {
    std::string data;
    bool tooBig = false;
    Load load = LoadFile(path_, data, tooBig);
    if (load == Load::Missing && !shadowed_.empty()) load = LoadFile(shadowed_, data, tooBig);
    if (load != Load::Loaded) return def;
    std::optional<std::string> value = ini::FindValue(data, section, key);
    return value ? *value : def;
  } catch (const std::bad_alloc&) {
    return def;
  }
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value,
                           int lockWaitMs) {
  for (const auto& [name, isKey] : {std::pair<const std::string&, bool>(section, false), {key, true}}) {
    const std::string reason = ini::UnstorableNameReason(name, isKey);
    if (!reason.empty())
      throw UnstorableValueError(std::string(isKey ? "Cannot store the key " : "Cannot store the section ") + name +
                                 " in " + AbsoluteText(path_) + ": " + reason);
  }
  const std::string reason = ini::UnstorableReason(value);
  if (!reason.empty())
    throw UnstorableValueError("Cannot store the value of " + key + " in " + AbsoluteText(path_) + ": " + reason);
  const std::string message = "Unable to write to " + AbsoluteText(path_);
  try {
    if (!shadowed_.empty()) {
      // A copy's folders are made by its first write; a failure shows below.
      std::error_code ec;
      std::filesystem::create_directories(path_.parent_path(), ec);
    }
    const settings_platform::ProcessLock lock(LockFileOf(path_), lockWaitMs);
    if (lock.state() == settings_platform::ProcessLock::TimedOut) throw SettingsBusyError(message);
    // Never unlocked: two writers at once would lose each other's keys.
    if (lock.state() != settings_platform::ProcessLock::Locked) {
      // No lock file, and none can be made: the folder refuses new files, as
      // it would refuse the write.
      std::error_code ec;
      if (std::filesystem::symlink_status(LockFileOf(path_), ec).type() == std::filesystem::file_type::not_found) {
        if (settings_platform::IsAccessDenial(lock.error())) throw SettingsDeniedError(message);
        throw SettingsError(message);
      }
      throw SettingsError(message + ": its lock file \"" + AbsoluteText(LockFileOf(path_)) + "\" cannot be used: " +
                          lock.reason());
    }

    std::string data;
    bool tooBig = false;
    switch (LoadFile(path_, data, tooBig)) {
      case Load::Loaded:
        break;
      case Load::Missing:
        // A new copy starts as the file it stands in for; one that cannot
        // be read reads as missing, so the copy starts empty.
        if (shadowed_.empty() || LoadFile(shadowed_, data, tooBig) != Load::Loaded) data.clear();
        break;
      case Load::Refused:
        throw SettingsError(message);
    }
    if (tooBig) throw SettingsError(message);
    const std::string next = ini::ApplyWrite(data, section, key, value);
    if (next.size() > kIniMaxFileBytes) throw SettingsError(message);
    ReplaceFileAtomically(path_, next.data(), next.size());
  } catch (const AtomicWriteError& failure) {
    // Windows refuses a folder as "access denied": a folder of that name is
    // no want of access.
    std::error_code ec;
    const auto type = std::filesystem::status(path_, ec).type();
    if (failure.stage == AtomicWriteError::Create && settings_platform::IsAccessDenial(failure.error) &&
        (type == std::filesystem::file_type::regular || type == std::filesystem::file_type::not_found))
      throw SettingsDeniedError(message);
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

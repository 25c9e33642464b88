// Settings files that no editor would write: the reader and the writer
// survive them, a write keeps every line it does not change, and the value
// written reads back.
#include <gtest/gtest.h>

#include <random>

#include "fuzz/targets/Checks.h"
#include "settings/IniFile.h"
#include "RobustTestSupport.h"

namespace {

// The fixed seed makes mt19937 yield the same bytes on every run, so a failure can be repeated.
// Each char keeps the low 8 bits of one output, so NUL, CR and LF can turn up anywhere.
std::string Garbage(size_t size, unsigned seed) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = char(random());
  return bytes;
}

struct HostileFile {
  const char* name;
  // May hold NUL bytes, so the length has to come from size(), not from a terminator.
  std::string bytes;
};

// Text with embedded NULs needs the explicit length, as a plain literal would end at its first
// NUL: the UTF-16 entry is 2 mark bytes plus 5 two-byte units, 12 in all.
std::vector<HostileFile> HostileFiles() {
  const std::string mb(1 << 20, 'a');
  return {
      {"binary garbage", Garbage(64 * 1024, 1)},
      {"every byte value", [] { std::string s; for (int i = 0; i < 256; ++i) s += char(i); return s; }()},
      {"no line end at all", "[ZurAvozodoz]CompressPre=5ResizePre=6"},
      {"no final line end", "[ZurAvozodoz]\r\nCompressPre=5"},
      {"lone CR line ends", "[Other]\rx=1\r[ZurAvozodoz]\rCompressPre=5\r"},
      {"a 1 MB line before the section", mb + "\r\n[ZurAvozodoz]\r\nCompressPre=5\r\n"},
      {"a 1 MB value", "[ZurAvozodoz]\r\nOutPath=" + mb + "\r\nCompressPre=5\r\n"},
      {"a 1 MB section name", "[" + mb + "]\r\nCompressPre=5\r\n[ZurAvozodoz]\r\nResizePre=1\r\n"},
      {"a 1 MB key name", "[ZurAvozodoz]\r\n" + mb + "=1\r\nCompressPre=5\r\n"},
      {"NUL bytes in key and value", std::string("[ZurAvozodoz]\r\nCompress\0Pre=1\r\nResizePre=5\0 6\r\n", 44)},
      {"NUL bytes only", std::string(4096, '\0')},
      {"section line without ]", "[ZurAvozodoz\r\nCompressPre=1\r\n"},
      {"section line without ] at the end", "a=b\r\n[ZurAvozodoz"},
      {"only a bracket", "["},
      {"empty section name", "[]\r\n=\r\n==\r\n[ZurAvozodoz]\r\n=5\r\n"},
      {"key line without =", "[ZurAvozodoz]\r\nCompressPre\r\nResizePre\r\n"},
      {"UTF-8 BOM", "\xEF\xBB\xBF[ZurAvozodoz]\r\nCompressPre=5\r\n"},
      {"UTF-16 text", std::string("\xFF\xFE[\0Z\0]\0\r\0\n\0", 12)},
      {"many tiny sections", [] { std::string s; for (int i = 0; i < 20000; ++i) s += "[s" + std::to_string(i) + "]\n"; return s; }()},
  };
}

struct KeyWrite {
  const char* section;
  const char* key;
  const char* value;
};

// CompressPre and ResizePre already occur in several files, OutPath only with the 1 MB value, and
// NewSection in none, so the writer meets present, oversized and absent targets.
const KeyWrite kWrites[] = {
    {"ZurAvozodoz", "CompressPre", "42"},
    {"ZurAvozodoz", "ResizePre", "100"},
    {"ZurAvozodoz", "OutPath", "/home/user/Pictures/out/"},
    {"NewSection", "Key", "value"},
};

// An empty result from the check means it passed; EXPECT lets the remaining files run after a
// failure.
TEST(HostileIni, ReaderSurvives) {
  for (const HostileFile& f : HostileFiles()) {
    const auto* data = reinterpret_cast<const uint8_t*>(f.bytes.data());
    EXPECT_EQ(zur_fuzz::CheckIniRead(data, f.bytes.size()), "") << f.name;
  }
}

// Each write starts from the file's original bytes, not from the previous write's result: 19 files
// by 4 writes give 76 independent checks.
TEST(HostileIni, WriterKeepsOtherLinesAndReadsBack) {
  for (const HostileFile& f : HostileFiles()) {
    const auto* data = reinterpret_cast<const uint8_t*>(f.bytes.data());
    for (const KeyWrite& w : kWrites)
      EXPECT_EQ(zur_fuzz::CheckIniWrite(data, f.bytes.size(), w.section, w.key, w.value), "")
          << f.name << ", writing " << w.key;
  }
}

}  // namespace

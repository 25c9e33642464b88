// Bad settings files: the reader and the writer neither crash nor hang, and
// a write keeps every line it does not change.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include "settings/IniFile.h"
#include "SettingsTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace settings_test;

const std::string kS = "[ZurAvozodoz]\r\n";

class IniBadFile : public testing::Test {
 protected:
  fs::path Path() const { return dir_ / "Config.ini"; }
  // Each access opens a new TIniFile, so no object is shared between a write and the read that
  // checks it. The "<default>" text tells a missing key from one with an empty value.
  std::string Read(const std::string& key, const std::string& def = "<default>") const {
    return TIniFile(Path()).ReadString("ZurAvozodoz", key, def);
  }
  void Write(const std::string& key, const std::string& value) {
    TIniFile(Path()).WriteString("ZurAvozodoz", key, value);
  }
  TempFolder dir_;
};

TEST_F(IniBadFile, BinaryGarbage) {
  // The fixed seed gives the same bytes on every run and platform, so a failure can be repeated.
  std::mt19937 random(12345);
  std::string garbage(256 * 1024, '\0');
  for (char& c : garbage) c = char(random());
  WriteFileBytes(Path(), garbage);
  EXPECT_EQ("<default>", Read("CompressPre"));
  Write("CompressPre", "80");
  const std::string after = ReadFileString(Path());
  ASSERT_GE(after.size(), garbage.size());
  // The new section may only be appended, so the old bytes must be an exact prefix. EXPECT_TRUE
  // keeps a failure from printing 256 KiB of garbage.
  EXPECT_TRUE(after.compare(0, garbage.size(), garbage) == 0) << "the garbage was changed";
  EXPECT_EQ("80", Read("CompressPre"));
}

TEST_F(IniBadFile, NoLineEndsAtAll) {
  const std::string blob(1 << 20, 'a');
  WriteFileBytes(Path(), blob);
  EXPECT_EQ("<default>", Read("CompressPre"));
  Write("CompressPre", "80");
  // The open last line is ended first; otherwise the section header would be glued to it and would
  // not be a header.
  EXPECT_BYTES_EQ(blob + "\r\n[ZurAvozodoz]\r\nCompressPre=80\r\n", ReadFileString(Path()));
}

TEST_F(IniBadFile, CrOnlyFileReadsLikeItsCrLfTwin) {
  // The Windows reader ends a line at a CR alone too.
  WriteFileBytes(Path(), "[ZurAvozodoz]\rCompressPre=80\rResizePre=50");
  EXPECT_EQ("80", Read("CompressPre"));
  EXPECT_EQ("50", Read("ResizePre"));
  Write("CompressPre", "90");
  Write("OutPath", "/a/");
  // The replaced value keeps its CR. The new key needs the unfinished ResizePre line closed, and
  // both that end and its own are CR LF.
  EXPECT_BYTES_EQ("[ZurAvozodoz]\rCompressPre=90\rResizePre=50\r\nOutPath=/a/\r\n", ReadFileString(Path()));
  EXPECT_EQ("90", Read("CompressPre"));
}

TEST_F(IniBadFile, MegabyteLines) {
  const std::string longValue(1 << 20, 'v');
  // A megabyte of "[" without a "]" is no header, so ResizePre below it still belongs to the
  // section.
  const std::string longJunk(1 << 20, '[');
  const std::string before = kS + "OutPath=" + longValue + "\r\n" + longJunk + "\r\n" + "ResizePre=50\r\n";
  WriteFileBytes(Path(), before);
  // A read returns at most 2047 characters. The cut applies to the result only: the writes below
  // keep the full megabyte in the file.
  EXPECT_EQ(std::string(2047, 'v'), Read("OutPath"));
  EXPECT_EQ("50", Read("ResizePre"));
  Write("CompressPre", "80");
  EXPECT_BYTES_EQ(before + "CompressPre=80\r\n", ReadFileString(Path()));
  Write("ResizePre", "60");
  EXPECT_BYTES_EQ(kS + "OutPath=" + longValue + "\r\n" + longJunk + "\r\n" + "ResizePre=60\r\nCompressPre=80\r\n",
                  ReadFileString(Path()));
}

TEST_F(IniBadFile, MegabyteOfBlanksAroundValue) {
  const std::string blanks(1 << 20, ' ');
  WriteFileBytes(Path(), kS + "OutPath=" + blanks + "\"/x/\"" + blanks + "\r\n");
  // The blanks must go before the value is cut to its maximum length, or they would fill it and
  // hide the path. The quotes are removed after them.
  EXPECT_EQ("/x/", Read("OutPath"));
}

TEST_F(IniBadFile, NulBytes) {
  // The s suffix keeps the NULs inside the strings. "\0" and "0" are separate literals because
  // "\00" would be one octal escape, a single NUL.
  const std::string before = "\0\0\0\r\n"s + kS + "CompressPre=8\0" "0\r\n"s + "Out\0Path=/x/\r\n"s +
                             "ResizePre=50\r\n" + "[Zur\0]\r\n"s + "\0"s;
  WriteFileBytes(Path(), before);
  // The value ends at the NUL: 8, not 80. In the same way a NUL within a key name keeps that line
  // from matching OutPath.
  EXPECT_EQ("8", Read("CompressPre"));
  EXPECT_EQ("<default>", Read("OutPath"));
  EXPECT_EQ("50", Read("ResizePre"));
  Write("ResizePre", "60");
  const std::string after = "\0\0\0\r\n"s + kS + "CompressPre=8\0" "0\r\n"s + "Out\0Path=/x/\r\n"s +
                            "ResizePre=60\r\n" + "[Zur\0]\r\n"s + "\0"s;
  EXPECT_BYTES_EQ(after, ReadFileString(Path()));
}

TEST_F(IniBadFile, SectionLineWithoutBracket) {
  // "[ZurAvozodoz" is no header: the key under it belongs to no section.
  const std::string before = "[ZurAvozodoz\r\nCompressPre=80\r\n";
  WriteFileBytes(Path(), before);
  EXPECT_EQ("<default>", Read("CompressPre"));
  Write("CompressPre", "70");
  // The broken header is not repaired and its key is not reused: a proper section is added at the
  // end, and the read below finds 70 there.
  EXPECT_BYTES_EQ(before + "[ZurAvozodoz]\r\nCompressPre=70\r\n", ReadFileString(Path()));
  EXPECT_EQ("70", Read("CompressPre"));
}

TEST_F(IniBadFile, LoneBrackets) {
  const std::string before = "[\r\n]\r\n[]\r\n[[]]\r\n=\r\n==\r\n" + kS + "[\r\n=x\r\nCompressPre=1\r\n]\r\n";
  WriteFileBytes(Path(), before);
  EXPECT_EQ("1", Read("CompressPre"));
  // "=x" is a line with an empty key and can be read as such. The "=" and "==" lines above the
  // header lie outside the section and do not answer.
  EXPECT_EQ("x", Read(""));
  Write("ResizePre", "5");
  // Neither "[" nor "]" ends the section, so the new key goes after the last line.
  EXPECT_BYTES_EQ("[\r\n]\r\n[]\r\n[[]]\r\n=\r\n==\r\n" + kS + "[\r\n=x\r\nCompressPre=1\r\n]\r\nResizePre=5\r\n",
                  ReadFileString(Path()));
}

TEST_F(IniBadFile, HugeFileIsReadUpToTheLimitAndNeverWritten) {
  const std::string head = kS + "CompressPre=80\r\n";
  WriteFileBytes(Path(), head);
  const std::uintmax_t size = kIniMaxFileBytes + 4096;
  fs::resize_file(Path(), size);  // sparse: NUL bytes after the head
  const auto start = std::chrono::steady_clock::now();
  // The key lies within the part that is read, so the excess size does not matter to a read. A
  // write must refuse: rewriting the file from that part would lose the rest.
  EXPECT_EQ("80", Read("CompressPre"));
  try {
    Write("CompressPre", "90");
    ADD_FAILURE() << "no error";
  } catch (const SettingsError& error) {
    EXPECT_EQ("Unable to write to " + Path().string(), std::string(error.what()));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  EXPECT_EQ(size, fs::file_size(Path()));
  // Only the head is read back, to avoid loading the whole huge file; the size check above covers
  // its length.
  std::string first(head.size(), '\0');
  std::ifstream(Path(), std::ios::binary).read(first.data(), std::streamsize(first.size()));
  EXPECT_BYTES_EQ(head, first);
  EXPECT_EQ(std::vector<std::string>{"Config.ini"}, settings_test::NamesBesideLock(dir_.path()));
}

TEST_F(IniBadFile, WriteThatWouldPassTheLimitIsRefused) {
  WriteFileBytes(Path(), kS);
  // The value alone is as long as the limit, so the section line and key name push the result over
  // it. The file itself has only 15 bytes: the size after the write is what counts.
  EXPECT_THROW(Write("OutPath", std::string(size_t(kIniMaxFileBytes), 'x')), SettingsError);
  EXPECT_BYTES_EQ(kS, ReadFileString(Path()));
}

TEST_F(IniBadFile, ManyLines) {
  std::string before = kS;
  for (int i = 0; i < 200000; ++i) before += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\r\n";
  WriteFileBytes(Path(), before);
  // The last key, in another letter case: the search has to pass all 200000 lines.
  EXPECT_EQ("199999", Read("key199999"));
  Write("Key100000", "x");
  EXPECT_EQ("x", Read("Key100000"));
  // "100000" became "x", six characters to one, so the file is exactly 5 bytes shorter.
  EXPECT_EQ(before.size() - 5, ReadFileString(Path()).size());
}

// Files stitched together from awkward fragments: a write of one key makes
// that key read back as written, keeps the other keys' values, and is
// idempotent.
TEST(IniRandomFiles, WriteKeepsEverythingElse) {
  const std::vector<std::string> fragments = {
      "[ZurAvozodoz]", "[zuravozodoz]", "[Other]", "[ZurAvozodoz", "[", "]", "[]", "", "  ", "\t",
      "CompressPre=1", " compresspre = 2 ", "CompressPre", "CompressPre=", "ResizePre=3", "OutPath=\"/a/\"",
      "X=4", ";c", "=", "\0"s, "\xff\xfe", "\xEF\xBB\xBF", "\r", "a=b=c", "[Other] x", "ResizePre = '5'"};
  // The empty end joins two fragments into one line: "[ZurAvozodoz" followed by "]" becomes a real
  // header. CR LF and LF are listed twice to be drawn twice as often.
  const std::vector<std::string> ends = {"\r\n", "\n", "\r\n", "\n", "\r", ""};
  // The "=" in front keeps an empty value ("=") apart from a key that is not there ("missing").
  const auto read = [](const std::string& content, const char* section, const char* key) {
    const auto value = ini::FindValue(content, section, key);
    return value ? "=" + *value : "missing"s;
  };
  std::mt19937 random(4711);
  for (int round = 0; round < 5000; ++round) {
    std::string content;
    // From 0 to 11 fragments, so empty content is covered too.
    const int lines = int(random() % 12);
    for (int i = 0; i < lines; ++i) {
      content += fragments[random() % fragments.size()];
      content += ends[random() % ends.size()];
    }
    const std::string after = ini::ApplyWrite(content, "ZurAvozodoz", "CompressPre", "77");
    SCOPED_TRACE(settings_test::Escaped(content));
    EXPECT_EQ("=77", read(after, "ZurAvozodoz", "CompressPre"));
    EXPECT_EQ(read(content, "ZurAvozodoz", "ResizePre"), read(after, "ZurAvozodoz", "ResizePre"));
    EXPECT_EQ(read(content, "ZurAvozodoz", "OutPath"), read(after, "ZurAvozodoz", "OutPath"));
    EXPECT_EQ(read(content, "Other", "X"), read(after, "Other", "X"));
    // The same key under [Other] must not be touched by the write.
    EXPECT_EQ(read(content, "Other", "CompressPre"), read(after, "Other", "CompressPre"));
    EXPECT_EQ(after, ini::ApplyWrite(after, "ZurAvozodoz", "CompressPre", "77"));
    // Only bytes are added or one line's text replaced: the old file with
    // the changed region taken out is a prefix plus a suffix of the new one.
    size_t prefix = 0;
    while (prefix < content.size() && prefix < after.size() && content[prefix] == after[prefix]) ++prefix;
    // The suffix may not reach back into the prefix. For "aa" turned into "aaa" the prefix is 2;
    // an unbounded suffix would count the same 2 bytes again, and the length below would wrap
    // around.
    size_t suffix = 0;
    while (suffix < content.size() - prefix && suffix < after.size() - prefix &&
           content[content.size() - 1 - suffix] == after[after.size() - 1 - suffix])
      ++suffix;
    // The old bytes that were replaced: for "CompressPre=1" turned into "CompressPre=77" this is
    // "1". A pure insertion leaves it empty.
    const std::string removed = content.substr(prefix, content.size() - prefix - suffix);
    EXPECT_EQ(std::string::npos, removed.find('\n')) << "more than one line changed: " << settings_test::Escaped(removed);
    // Stops at the first bad round, so its content is not buried under thousands of later
    // failures.
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace

// Writing rules of TIniFile::WriteString (WritePrivateProfileStringA): each
// case writes a file into a fresh temporary folder, writes one key and
// compares every byte of the result.
#include <gtest/gtest.h>


#include <string>

#include "settings/IniFile.h"
#include "SettingsTestSupport.h"

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using namespace settings_test;

// Checks that a write changes or adds only what the key needs and leaves the other bytes of the
// file alone. Each row gives the bytes before and after; IniWrite applies it through
// TIniFile::WriteString on disk and through ini::ApplyWrite in memory, then reads the value back.
// IniWriteRefused covers values that must be turned away with the file untouched. IniWriteFile
// covers a missing file, series of writes and the file mode.
struct WriteCase {
  const char* name;
  // An empty string means an empty file and not a missing one, which MissingFileIsCreated covers.
  std::string before;
  std::string section;
  std::string key;
  // Has to be a value that reads back unchanged, because WritesBytes reads it again. One that does
  // not belongs in IniWriteRefused, since WriteString throws for it.
  std::string value;
  std::string after;
};

// Has to stay in the namespace of WriteCase for GoogleTest to find it; a failure then shows the
// row's name instead of raw bytes.
void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

const std::string kS = "[ZurAvozodoz]\r\n";
// Three keys, so that rows can replace the first, a middle and the last line. It is also the
// content a refused write must leave as it was.
const std::string kFull = "[ZurAvozodoz]\r\nOutPath=/a/\r\nCompressPre=75\r\nResizePre=100\r\n";
// A file of comments, junk, odd spacing, other sections and stray bytes
// around the line that changes.
const std::string kMixedHead =
    "; comment \xff\x01\r\n"
    "junk line without equals\r\n"
    "[Other]\r\n  Key = \"value\" \t\r\nOutPath=/other/\n"
    "\r\n"
    "[ZurAvozodoz]\r\n"
    "  OutPath = /a/  \r\n"
    "\t; inner comment \x80\x81\r\n";
// The suffix s is needed: a string built from the plain literal would end at the \x00 and lose the
// bytes behind it. The last line has no line end on purpose, and a write further up must not add
// one.
const std::string kMixedTail =
    "ResizePre=100\n"
    "[Last]\r\n"
    "tail=\x00\x7f bytes"s;

// A replaced line is written anew as key=value but keeps the file's spelling of the key and its
// own line end: "  compresspre =  75  " becomes "compresspre=80", and "A=1" ended by a lone CR
// keeps that CR. Blanks and quotes around the old value are dropped. An added line ends in CR LF
// even in a file that uses LF alone, so "A=1\n" grows to "A=1\nB=2\r\n".
std::vector<WriteCase> Cases() {
  // A new key goes behind the last line of its section that is not blank. In
  // AppendBeforeBlankLines B=2 lands directly after A=1, ahead of two blank lines; comments and
  // broken bracket lines count as lines to stay behind. A new section, by contrast, goes after
  // trailing blank lines, at the very end of the file. If the last line has no end, it gets CR LF
  // first, or the addition would run into it.
  return {
      // Creating.
      {"EmptyFileGetsSection", "", "ZurAvozodoz", "OutPath", "/a/", "[ZurAvozodoz]\r\nOutPath=/a/\r\n"},
      {"EmptyValue", kS, "ZurAvozodoz", "OutPath", "", "[ZurAvozodoz]\r\nOutPath=\r\n"},
      {"HeaderOnlyGetsKey", kS, "ZurAvozodoz", "OutPath", "/a/", "[ZurAvozodoz]\r\nOutPath=/a/\r\n"},
      {"HeaderWithoutLineEnd", "[ZurAvozodoz]", "ZurAvozodoz", "OutPath", "/a/", "[ZurAvozodoz]\r\nOutPath=/a/\r\n"},
      // Replacing in place.
      {"ReplaceMiddleKey", kFull, "ZurAvozodoz", "CompressPre", "80",
       "[ZurAvozodoz]\r\nOutPath=/a/\r\nCompressPre=80\r\nResizePre=100\r\n"},
      {"ReplaceFirstKey", kFull, "ZurAvozodoz", "OutPath", "/b/",
       "[ZurAvozodoz]\r\nOutPath=/b/\r\nCompressPre=75\r\nResizePre=100\r\n"},
      {"ReplaceLastKey", kFull, "ZurAvozodoz", "ResizePre", "50",
       "[ZurAvozodoz]\r\nOutPath=/a/\r\nCompressPre=75\r\nResizePre=50\r\n"},
      {"ReplaceWithEmpty", kFull, "ZurAvozodoz", "CompressPre", "",
       "[ZurAvozodoz]\r\nOutPath=/a/\r\nCompressPre=\r\nResizePre=100\r\n"},
      {"ReplaceSameValue", kFull, "ZurAvozodoz", "CompressPre", "75", kFull},
      {"ReplaceKeepsFileSpelling", "[zuravozodoz]\r\n  compresspre =  75  \r\nX=1\r\n", "ZurAvozodoz", "CompressPre",
       "80", "[zuravozodoz]\r\ncompresspre=80\r\nX=1\r\n"},
      {"ReplaceKeepsLfLineEnd", "[ZurAvozodoz]\nA=1\nB=2\n", "ZurAvozodoz", "A", "9", "[ZurAvozodoz]\nA=9\nB=2\n"},
      {"ReplaceLastLineWithoutEnd", kS + "A=1", "ZurAvozodoz", "A", "9", kS + "A=9"},
      {"ReplaceKeyLineWithoutValue", kS + "A=\r\n", "ZurAvozodoz", "A", "9", kS + "A=9\r\n"},
      {"ReplaceKeepsCrLineEnd", kS + "A=1\rX=2\r\nB=3\r\n", "ZurAvozodoz", "A", "9", kS + "A=9\rX=2\r\nB=3\r\n"},
      {"ReplaceInCrOnlyFile", "[ZurAvozodoz]\rA=1\rB=2\r", "ZurAvozodoz", "B", "9", "[ZurAvozodoz]\rA=1\rB=9\r"},
      {"ReplaceKeepsEachLinesEnd", "[ZurAvozodoz]\r\nA=1\rB=2\nC=3\r\n", "ZurAvozodoz", "B", "9",
       "[ZurAvozodoz]\r\nA=1\rB=9\nC=3\r\n"},
      {"ReplaceFirstDuplicate", kS + "A=1\r\na=2\r\n", "ZurAvozodoz", "A", "9", kS + "A=9\r\na=2\r\n"},
      {"ReplaceQuotedValue", kS + "OutPath=\"/a b/\"\r\n", "ZurAvozodoz", "OutPath", "/c/", kS + "OutPath=/c/\r\n"},
      {"ReplaceLongerValue", kS + "A=1\r\nB=2\r\n", "ZurAvozodoz", "A", std::string(kIniValueMaxBytes, 'v'),
       kS + "A=" + std::string(kIniValueMaxBytes, 'v') + "\r\nB=2\r\n"},
      // Values that read back as they are although they look close to the
      // refused ones below.
      {"LoneQuote", kS, "ZurAvozodoz", "A", "\"", kS + "A=\"\r\n"},
      {"UnmatchedQuotes", kS, "ZurAvozodoz", "A", "'a\"", kS + "A='a\"\r\n"},
      {"QuotesInside", kS, "ZurAvozodoz", "A", "a\"b\" c", kS + "A=a\"b\" c\r\n"},
      {"ReplaceInFirstDuplicateSection", kS + "A=1\r\n[Other]\r\n" + kS + "A=2\r\n", "ZurAvozodoz", "A", "9",
       kS + "A=9\r\n[Other]\r\n" + kS + "A=2\r\n"},
      // Appending to the section.
      {"AppendToSectionBeforeNext", "[ZurAvozodoz]\r\nA=1\r\n[Other]\r\nX=1\r\n", "ZurAvozodoz", "B", "2",
       "[ZurAvozodoz]\r\nA=1\r\nB=2\r\n[Other]\r\nX=1\r\n"},
      {"AppendBeforeBlankLines", "[ZurAvozodoz]\r\nA=1\r\n\r\n  \r\n[Other]\r\n", "ZurAvozodoz", "B", "2",
       "[ZurAvozodoz]\r\nA=1\r\nB=2\r\n\r\n  \r\n[Other]\r\n"},
      {"AppendAfterCommentLine", kS + "A=1\r\n; note\r\n[Other]\r\n", "ZurAvozodoz", "B", "2",
       kS + "A=1\r\n; note\r\nB=2\r\n[Other]\r\n"},
      {"AppendToLastSectionWithoutEnd", kS + "A=1", "ZurAvozodoz", "B", "2", kS + "A=1\r\nB=2\r\n"},
      {"AppendAfterLoneCr", kS + "A=1\r", "ZurAvozodoz", "B", "2", kS + "A=1\rB=2\r\n"},
      {"AppendToCrOnlyFile", "[ZurAvozodoz]\rA=1\r[Other]\rX=1\r", "ZurAvozodoz", "B", "2",
       "[ZurAvozodoz]\rA=1\rB=2\r\n[Other]\rX=1\r"},
      {"AppendToLfFile", "[ZurAvozodoz]\nA=1\n", "ZurAvozodoz", "B", "2", "[ZurAvozodoz]\nA=1\nB=2\r\n"},
      {"AppendMatchesSectionCase", "[zuravozodoz]\r\nA=1\r\n", "ZurAvozodoz", "B", "2",
       "[zuravozodoz]\r\nA=1\r\nB=2\r\n"},
      {"AppendToFirstDuplicateSection", kS + "A=1\r\n[Other]\r\n" + kS + "B=2\r\n", "ZurAvozodoz", "B", "9",
       kS + "A=1\r\nB=9\r\n[Other]\r\n" + kS + "B=2\r\n"},
      {"AppendAfterBrokenBracketLine", kS + "A=1\r\n[Broken\r\n[Other]\r\n", "ZurAvozodoz", "B", "2",
       kS + "A=1\r\n[Broken\r\nB=2\r\n[Other]\r\n"},
      {"AppendKeyNamedAsComment", kS + ";A=1\r\n", "ZurAvozodoz", "A", "2", kS + ";A=1\r\nA=2\r\n"},
      {"AppendToEmptySectionBeforeBlank", kS + "\r\n[Other]\r\n", "ZurAvozodoz", "B", "2",
       kS + "B=2\r\n\r\n[Other]\r\n"},
      // A new section at the end of the file.
      {"NewSectionAtEnd", "[Other]\r\nX=1\r\n", "ZurAvozodoz", "B", "2", "[Other]\r\nX=1\r\n[ZurAvozodoz]\r\nB=2\r\n"},
      {"NewSectionAfterLastLineWithoutEnd", "[Other]\r\nX=1", "ZurAvozodoz", "B", "2",
       "[Other]\r\nX=1\r\n[ZurAvozodoz]\r\nB=2\r\n"},
      {"NewSectionAfterTrailingBlankLines", "[Other]\r\nX=1\r\n\r\n", "ZurAvozodoz", "B", "2",
       "[Other]\r\nX=1\r\n\r\n[ZurAvozodoz]\r\nB=2\r\n"},
      {"NewSectionInCrOnlyFile", "[Other]\rX=1\r", "ZurAvozodoz", "B", "2", "[Other]\rX=1\r[ZurAvozodoz]\r\nB=2\r\n"},
      {"NewSectionInLfFile", "[Other]\nX=1\n", "ZurAvozodoz", "B", "2", "[Other]\nX=1\n[ZurAvozodoz]\r\nB=2\r\n"},
      {"NewSectionAfterLinesWithoutSection", "X=1\r\n", "ZurAvozodoz", "X", "2", "X=1\r\n[ZurAvozodoz]\r\nX=2\r\n"},
      {"NewSectionWhenHeaderHasNoBracket", "[ZurAvozodoz\r\nA=1\r\n", "ZurAvozodoz", "A", "2",
       "[ZurAvozodoz\r\nA=1\r\n[ZurAvozodoz]\r\nA=2\r\n"},
      {"NewSectionNamesTrimmed", "", " ZurAvozodoz ", " OutPath\t", "/a/", "[ZurAvozodoz]\r\nOutPath=/a/\r\n"},
      {"BomKept", "\xEF\xBB\xBF[ZurAvozodoz]\r\nA=1\r\n", "ZurAvozodoz", "A", "2", "\xEF\xBB\xBF[ZurAvozodoz]\r\nA=2\r\n"},
      {"BomOnly", "\xEF\xBB\xBF", "ZurAvozodoz", "A", "2", "\xEF\xBB\xBF[ZurAvozodoz]\r\nA=2\r\n"},
      // Every other byte stays.
      {"OtherBytesUntouched", kMixedHead + "CompressPre=75\r\n" + kMixedTail, "ZurAvozodoz", "CompressPre", "80",
       kMixedHead + "CompressPre=80\r\n" + kMixedTail},
      {"Utf8ValueWritten", kS, "ZurAvozodoz", "OutPath", "/home/用户/照片/", kS + "OutPath=/home/用户/照片/\r\n"},
  };
}

class IniWrite : public testing::TestWithParam<WriteCase> {
 protected:
  // New for each row, which the check of the folder's names relies on: a file from another row
  // would look like a temporary left behind.
  TempFolder dir_;
};

// The bytes are compared before the value is read back, so a writer and a reader that share the
// same mistake cannot hide it from the test.
TEST_P(IniWrite, WritesBytes) {
  const WriteCase& c = GetParam();
  const auto path = dir_ / "Config.ini";
  WriteFileBytes(path, c.before);
  TIniFile ini(path);
  ini.WriteString(c.section, c.key, c.value);
  EXPECT_BYTES_EQ(c.after, ReadFileString(path));
  // Starts from c.before and not from the file, which already holds the result by now.
  EXPECT_BYTES_EQ(c.after, ini::ApplyWrite(c.before, c.section, c.key, c.value));
  // What was written reads back (for values the reader returns unchanged).
  EXPECT_EQ(c.value.substr(0, kIniValueMaxBytes), ini.ReadString(c.section, c.key, "<default>"));
  // No temporary file stays behind.
  EXPECT_EQ(std::vector<std::string>{"Config.ini"}, NamesBesideLock(dir_.path()));
}

// The generator returns the row's name unchanged, so two rows of the same name would stop
// GoogleTest before any test runs.
INSTANTIATE_TEST_SUITE_P(Rules, IniWrite, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

// A value that would not read back as it is never reaches the file: an
// output folder with a line break would become two lines, and the next
// batch would write into the folder named by the first.
TEST(IniWriteRefused, ValuesThatWouldNotReadBack) {
  // The reason is matched twice, as the result of UnstorableReason and as the end of the
  // exception's message, so its wording is part of the contract.
  struct Case {
    std::string value, reason;
  };
  // The suffix s keeps all five bytes of the value with the NUL; without it the row would hold
  // "/a", which can be stored. Two quotes with nothing between them already count as a pair, while
  // the single quote of the row LoneQuote is stored. The last value is one byte over the limit
  // that ReplaceLongerValue fills exactly.
  const Case cases[] = {
      {"/a/out\nx/", "it holds a line break"},
      {"/a/out\r", "it holds a line break"},
      {"/a\0b/"s, "it holds a NUL byte"},
      {" /a/", "it begins or ends with a blank"},
      {"/a/\t", "it begins or ends with a blank"},
      {"\"/a b/\"", "it is enclosed in quotation marks"},
      {"''", "it is enclosed in quotation marks"},
      {std::string(kIniValueMaxBytes + 1, 'v'), "it is longer than 2047 bytes"},
  };
  // Shared by all eight values, so each pass below has to set up the file itself.
  TempFolder dir;
  const fs::path path = dir / "Config.ini";
  for (const Case& c : cases) {
    // Cut to 40 bytes because the longest value would flood the output.
    SCOPED_TRACE(Escaped(c.value.substr(0, 40)));
    EXPECT_EQ(c.reason, ini::UnstorableReason(c.value));
    // The order matters: ending with true leaves a Config.ini behind, which the check after the
    // loops expects.
    for (bool exists : {false, true}) {
      // Removes the file left by the previous value's second pass. In the very first pass there is
      // none, and fs::remove then just returns false.
      if (exists) WriteFileBytes(path, kFull); else fs::remove(path);
      try {
        TIniFile(path).WriteString("ZurAvozodoz", "OutPath", c.value);
        // Reached only if nothing was thrown. It does not end the test, so the checks of the file
        // still run.
        ADD_FAILURE() << "stored";
      } catch (const UnstorableValueError& error) {
        EXPECT_EQ("Cannot store the value of OutPath in " + path.string() + ": " + c.reason, error.what());
      }
      // A missing file must stay missing, so the value has to be checked before anything is
      // created.
      EXPECT_EQ(exists, fs::exists(path));
      if (exists) EXPECT_BYTES_EQ(kFull, ReadFileString(path));
    }
  }
  // Looks once for leftovers of all sixteen attempts, eight values with and without a file.
  EXPECT_EQ(std::vector<std::string>{"Config.ini"}, NamesBesideLock(dir.path()));
}

class IniWriteFile : public testing::Test {
 protected:
  TempFolder dir_;
};

// One write has to create the file, the header and the key, with the same bytes as for an empty
// file.
TEST_F(IniWriteFile, MissingFileIsCreated) {
  const auto path = dir_ / "Config.ini";
  TIniFile ini(path);
  ini.WriteString("ZurAvozodoz", "OutPath", "/a/");
  EXPECT_BYTES_EQ("[ZurAvozodoz]\r\nOutPath=/a/\r\n", ReadFileString(path));
}

TEST_F(IniWriteFile, SuccessiveWritesBuildTheFile) {
  const auto path = dir_ / "Config.ini";
  TIniFile ini(path);
  ini.WriteString("ZurAvozodoz", "OutPath", "/a/");
  ini.WriteString("ZurAvozodoz", "CompressPre", "75");
  ini.WriteString("ZurAvozodoz", "ResizePre", "100");
  // From here on ZurAvozodoz is no longer the last section, so the next two writes must find their
  // lines in the middle of the file.
  ini.WriteString("Other", "X", "1");
  ini.WriteString("ZurAvozodoz", "CompressPre", "60");
  // If case mattered, this would add a second section at the end. Instead ResizePre=100 becomes
  // ResizePre=90, in the file's spelling.
  ini.WriteString("zuravozodoz", "resizepre", "90");
  EXPECT_BYTES_EQ("[ZurAvozodoz]\r\nOutPath=/a/\r\nCompressPre=60\r\nResizePre=90\r\n[Other]\r\nX=1\r\n",
                  ReadFileString(path));
}

// The first write ends the line X=1 with CR LF and appends a section; the second must find both in
// place and add nothing.
TEST_F(IniWriteFile, RepeatedWriteLeavesSameBytes) {
  const auto path = dir_ / "Config.ini";
  WriteFileBytes(path, "[Other]\nX=1");
  TIniFile ini(path);
  ini.WriteString("ZurAvozodoz", "CompressPre", "80");
  // Taken from the first write, so this test proves only that the result is stable.
  // NewSectionAfterLastLineWithoutEnd spells out the bytes for such a file.
  const std::string once = ReadFileString(path);
  ini.WriteString("ZurAvozodoz", "CompressPre", "80");
  EXPECT_BYTES_EQ(once, ReadFileString(path));
}

// A writer that replaces the file by a new one would give it default permissions unless it carries
// the old ones over.
TEST_F(IniWriteFile, KeepsTheFileMode) {
  const auto path = dir_ / "Config.ini";
  WriteFileBytes(path, kFull);
  // POSIX keeps all of 0640; Windows shows only its read-only attribute,
  // here off, as modes.
  fs::permissions(path, fs::perms(0640));
  // Asks the system what it made of the mode instead of expecting 0640, so the comparison holds
  // where not all bits are kept.
  const fs::perms before = fs::status(path).permissions();
  TIniFile(path).WriteString("ZurAvozodoz", "CompressPre", "80");
  EXPECT_EQ(before, fs::status(path).permissions());
}

}  // namespace

// Reading rules of TIniFile::ReadString (GetPrivateProfileStringA): each
// case writes a file into a fresh temporary folder and reads one key.
#include <gtest/gtest.h>

#include <string>

#include "settings/IniFile.h"
#include "SettingsTestSupport.h"

namespace {

using namespace settings_test;

// Feeds small file contents to two readers, TIniFile::ReadString on disk and ini::FindValue on the
// same bytes in memory, and requires the same answer from both. Cases builds the table and IniRead
// runs one test per row, so a rule is added by adding a row. The IniReadFile tests cover what a
// row of bytes cannot express, such as a path with no readable file or a file that changes between
// two reads. Every test gets a folder of its own, so their order does not matter.
struct ReadCase {
  const char* name;
  // Held as std::string and not as a C string because the row NulEndsValue carries a NUL byte in
  // the middle.
  std::string content;
  std::string section;
  std::string key;
  // Rows that expect the fallback ask with "75" or "". EmptyValueIsNotDefault also passes "75" but
  // expects "", which tells an empty value from a missing key.
  std::string def;
  std::string expected;
};

// GoogleTest finds this through argument-dependent lookup, so it has to stay in the namespace of
// ReadCase. Without it a failing row would be printed as the raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

// A std::string, so that rows can join it to a literal with "+", which two literals do not allow.
const std::string kS = "[ZurAvozodoz]\r\n";
// None of the file contents holds this text, so a row that expects a stored value cannot pass by
// falling back to the default.
const std::string kDef = "<default>";

// Keeps the lengths readable in the rows. Value2048Cut puts a "b" behind 2047 times "a" and
// expects only the "a"s, which proves that the cut takes the end of the value.
std::string Repeat(char c, size_t n) { return std::string(n, c); }

// The rows fix the order of the steps: outer blanks go first, then one pair of matching quotes,
// then the cut to 2047 bytes. QuotedValue2048Cut holds 2050 bytes with its quotes; cutting first
// would leave the opening quote and 2046 times "q", but 2047 times "q" is expected. CutAfterTrim
// has 3000 blanks before ten "d"s, which an early cut would lose. In QuotesAfterTrim the blanks
// inside the quotes survive, since nothing is trimmed after the quotes are dropped.
std::vector<ReadCase> Cases() {
  // NulEndsValue needs its explicit length of 17: "CompressPre=8" is 13 bytes, then come the NUL,
  // "0", CR and LF. Without the length the string would end at the NUL. Its literal is split after
  // \0 because "\00" would be read as a single octal escape and the "0" would vanish.
  return {
      // Case of section and key names.
      {"ExactNames", kS + "CompressPre=80\r\n", "ZurAvozodoz", "CompressPre", kDef, "80"},
      {"LowerCaseInFile", "[zuravozodoz]\r\ncompresspre=80\r\n", "ZurAvozodoz", "CompressPre", kDef, "80"},
      {"UpperCaseAsked", kS + "CompressPre=80\r\n", "ZURAVOZODOZ", "COMPRESSPRE", kDef, "80"},
      {"MixedCaseInFile", "[zURaVOZODOZ]\r\nCOMPRESSpre=80\r\n", "ZurAvozodoz", "CompressPre", kDef, "80"},
      // Blanks.
      {"SpacesAroundValue", kS + "CompressPre=  80  \r\n", "ZurAvozodoz", "CompressPre", kDef, "80"},
      {"TabsAroundValue", kS + "CompressPre=\t80\t\r\n", "ZurAvozodoz", "CompressPre", kDef, "80"},
      {"BlanksAroundKey", kS + " \t CompressPre \t = 80\r\n", "ZurAvozodoz", "CompressPre", kDef, "80"},
      {"InnerBlanksKept", kS + "OutPath= /a b/ c \r\n", "ZurAvozodoz", "OutPath", kDef, "/a b/ c"},
      {"BlanksBeforeHeader", "  \t[ZurAvozodoz]  \r\nCompressPre=80\r\n", "ZurAvozodoz", "CompressPre", kDef, "80"},
      {"AskedNamesTrimmed", kS + "CompressPre=80\r\n", " ZurAvozodoz ", "\tCompressPre ", kDef, "80"},
      // Quotes.
      {"DoubleQuotes", kS + "OutPath=\"/a b/\"\r\n", "ZurAvozodoz", "OutPath", kDef, "/a b/"},
      {"SingleQuotes", kS + "OutPath='/a b/'\r\n", "ZurAvozodoz", "OutPath", kDef, "/a b/"},
      {"QuotesAfterTrim", kS + "OutPath=  \" x \"  \r\n", "ZurAvozodoz", "OutPath", kDef, " x "},
      {"OnlyOnePairDropped", kS + "OutPath=\"\"x\"\"\r\n", "ZurAvozodoz", "OutPath", kDef, "\"x\""},
      {"MismatchedQuotesKept", kS + "OutPath=\"x'\r\n", "ZurAvozodoz", "OutPath", kDef, "\"x'"},
      {"OpeningQuoteOnlyKept", kS + "OutPath=\"x\r\n", "ZurAvozodoz", "OutPath", kDef, "\"x"},
      {"ClosingQuoteOnlyKept", kS + "OutPath=x\"\r\n", "ZurAvozodoz", "OutPath", kDef, "x\""},
      {"LoneQuoteKept", kS + "OutPath=\"\r\n", "ZurAvozodoz", "OutPath", kDef, "\""},
      {"EmptyQuotes", kS + "OutPath=\"\"\r\n", "ZurAvozodoz", "OutPath", kDef, ""},
      {"InnerQuotesKept", kS + "OutPath=a\"b\"c\r\n", "ZurAvozodoz", "OutPath", kDef, "a\"b\"c"},
      // Empty and missing.
      {"EmptyValueIsNotDefault", kS + "CompressPre=\r\n", "ZurAvozodoz", "CompressPre", "75", ""},
      {"BlankValueIsEmpty", kS + "CompressPre=  \t \r\n", "ZurAvozodoz", "CompressPre", "75", ""},
      {"MissingKey", kS + "OutPath=/a/\r\n", "ZurAvozodoz", "CompressPre", "75", "75"},
      {"MissingSection", "[Other]\r\nCompressPre=80\r\n", "ZurAvozodoz", "CompressPre", "75", "75"},
      {"EmptyFile", "", "ZurAvozodoz", "CompressPre", "75", "75"},
      {"KeyWithoutEqualsIsMissing", kS + "CompressPre\r\n", "ZurAvozodoz", "CompressPre", "75", "75"},
      {"KeyBeforeAnySection", "CompressPre=80\r\n" + kS, "ZurAvozodoz", "CompressPre", "75", "75"},
      {"KeyInLaterSection", kS + "OutPath=/a/\r\n[Other]\r\nCompressPre=80\r\n", "ZurAvozodoz", "CompressPre",
       "75", "75"},
      {"KeyFromEarlierSection", "[Other]\r\nCompressPre=1\r\n" + kS + "CompressPre=80\r\n", "ZurAvozodoz",
       "CompressPre", "75", "80"},
      {"PrefixOfKeyIsNotKey", kS + "CompressPreX=80\r\n", "ZurAvozodoz", "CompressPre", "75", "75"},
      {"SemicolonLineIsNoComment", kS + ";CompressPre=80\r\n", "ZurAvozodoz", ";CompressPre", "75", "80"},
      {"CommentedKeyIsOtherKey", kS + ";CompressPre=80\r\n", "ZurAvozodoz", "CompressPre", "75", "75"},
      // The value is everything after the first "=".
      {"ValueHoldsEquals", kS + "OutPath=a=b==\r\n", "ZurAvozodoz", "OutPath", kDef, "a=b=="},
      {"EmptyDefault", kS, "ZurAvozodoz", "OutPath", "", ""},
      // Duplicates: first wins.
      {"FirstDuplicateKeyWins", kS + "CompressPre=1\r\ncompresspre=2\r\n", "ZurAvozodoz", "CompressPre", kDef, "1"},
      {"FirstDuplicateSectionOnly", kS + "OutPath=/a/\r\n[Other]\r\n" + kS + "CompressPre=80\r\n", "ZurAvozodoz",
       "CompressPre", "75", "75"},
      // Line ends.
      {"LfOnly", "[ZurAvozodoz]\nOutPath=/a/\nCompressPre=80\n", "ZurAvozodoz", "CompressPre", kDef, "80"},
      {"CrLf", "[ZurAvozodoz]\r\nOutPath=/a/\r\nCompressPre=80\r\n", "ZurAvozodoz", "CompressPre", kDef, "80"},
      {"MixedLineEnds", "[ZurAvozodoz]\nOutPath=/a/\r\nCompressPre=80\n", "ZurAvozodoz", "OutPath", kDef, "/a/"},
      {"LastLineWithoutEnd", kS + "CompressPre=80", "ZurAvozodoz", "CompressPre", kDef, "80"},
      {"BlankLinesBetween", "\r\n\r\n[ZurAvozodoz]\r\n\r\n  \r\nCompressPre=80\r\n\r\n", "ZurAvozodoz",
       "CompressPre", kDef, "80"},
      // CR alone ends a line too, as in the Windows reader.
      {"CrOnly", "[ZurAvozodoz]\rOutPath=/a/\rCompressPre=80\r", "ZurAvozodoz", "CompressPre", kDef, "80"},
      {"CrOnlyFirstKey", "[ZurAvozodoz]\rOutPath=/a/\rCompressPre=80\r", "ZurAvozodoz", "OutPath", kDef, "/a/"},
      {"CrOnlyLaterSection", "[Other]\rCompressPre=1\r[ZurAvozodoz]\rCompressPre=80", "ZurAvozodoz",
       "CompressPre", kDef, "80"},
      {"CrOnlySectionEnds", "[ZurAvozodoz]\rA=1\r[Other]\rCompressPre=1\r", "ZurAvozodoz", "CompressPre", "75",
       "75"},
      {"LoneCrEndsALine", kS + "A=1\rX=2\r\n", "ZurAvozodoz", "X", "75", "2"},
      {"ValueEndsAtLoneCr", kS + "A=1\rX=2\r\n", "ZurAvozodoz", "A", "75", "1"},
      {"CrCrLf", kS + "CompressPre=80\r\r\n", "ZurAvozodoz", "CompressPre", kDef, "80"},
      {"LfCr", "[ZurAvozodoz]\n\rCompressPre=80\n\r", "ZurAvozodoz", "CompressPre", kDef, "80"},
      {"AllThreeMixed", "[ZurAvozodoz]\rA=1\nB=2\r\nC=3\r", "ZurAvozodoz", "B", kDef, "2"},
      // Section headers.
      {"HeaderWithTrailingText", "[ZurAvozodoz] ; note\r\nCompressPre=80\r\n", "ZurAvozodoz", "CompressPre",
       kDef, "80"},
      {"HeaderNameUpToLastBracket", "[Zur]x]\r\nCompressPre=80\r\n", "Zur]x", "CompressPre", kDef, "80"},
      {"HeaderNameNotTrimmed", "[ ZurAvozodoz ]\r\nCompressPre=80\r\n", "ZurAvozodoz", "CompressPre", "75", "75"},
      {"BracketLineWithoutCloseIsNoHeader", "[ZurAvozodoz\r\nCompressPre=80\r\n", "ZurAvozodoz", "CompressPre",
       "75", "75"},
      {"BracketLineWithoutCloseDoesNotEndSection", kS + "[Broken\r\nCompressPre=80\r\n", "ZurAvozodoz",
       "CompressPre", kDef, "80"},
      {"Utf8BomSkipped", "\xEF\xBB\xBF[ZurAvozodoz]\r\nCompressPre=80\r\n", "ZurAvozodoz", "CompressPre", kDef,
       "80"},
      // Bytes of the code page pass through unchanged.
      {"Utf8PathBytes", kS + "OutPath=/home/用户/照片/\r\n", "ZurAvozodoz", "OutPath", kDef, "/home/用户/照片/"},
      {"GbkPathBytes", kS + "OutPath=D:\\\xd5\xd5\xc6\xac\\\r\n", "ZurAvozodoz", "OutPath", kDef,
       "D:\\\xd5\xd5\xc6\xac\\"},
      {"NonAsciiNotCaseFolded", "[\xc3\x84]\r\nk=1\r\n", "\xc3\xa4", "k", "75", "75"},
      // The 2047-byte cut.
      {"Value2046", kS + "OutPath=" + Repeat('a', 2046) + "\r\n", "ZurAvozodoz", "OutPath", kDef, Repeat('a', 2046)},
      {"Value2047", kS + "OutPath=" + Repeat('a', 2047) + "\r\n", "ZurAvozodoz", "OutPath", kDef, Repeat('a', 2047)},
      {"Value2048Cut", kS + "OutPath=" + Repeat('a', 2047) + "b\r\n", "ZurAvozodoz", "OutPath", kDef,
       Repeat('a', 2047)},
      {"Value5000Cut", kS + "OutPath=" + Repeat('c', 5000) + "\r\n", "ZurAvozodoz", "OutPath", kDef,
       Repeat('c', 2047)},
      {"QuotedValue2047", kS + "OutPath=\"" + Repeat('q', 2047) + "\"\r\n", "ZurAvozodoz", "OutPath", kDef,
       Repeat('q', 2047)},
      {"QuotedValue2048Cut", kS + "OutPath=\"" + Repeat('q', 2048) + "\"\r\n", "ZurAvozodoz", "OutPath", kDef,
       Repeat('q', 2047)},
      {"CutAfterTrim", kS + "OutPath=" + Repeat(' ', 3000) + Repeat('d', 10) + "\r\n", "ZurAvozodoz", "OutPath",
       kDef, Repeat('d', 10)},
      // NUL ends a value.
      {"NulEndsValue", kS + std::string("CompressPre=8\0" "0\r\n", 17), "ZurAvozodoz", "CompressPre", kDef, "8"},
  };
}

// Hands one row to the test body through GetParam. GoogleTest constructs the fixture anew for each
// row, so the Config.ini of one row is never there for the next.
class IniRead : public testing::TestWithParam<ReadCase> {
 protected:
  TempFolder dir_;
};

// If only the comparison through the file fails, the cause is more likely in the file access than
// in the parsing rules, which FindValue exercises without a file.
TEST_P(IniRead, ReadsValue) {
  const ReadCase& c = GetParam();
  const auto path = dir_ / "Config.ini";
  // The bytes have to arrive untranslated, or the rows on LF, CR and mixed line ends would test
  // something else than they say.
  WriteFileBytes(path, c.content);
  const TIniFile ini(path);
  EXPECT_EQ(c.expected, ini.ReadString(c.section, c.key, c.def));
  // The in-memory rules agree with the file access.
  const auto found = ini::FindValue(c.content, c.section, c.key);
  // FindValue reports a missing key as a result that tests false, so the default is filled in
  // here. An empty value still counts as found and is compared as "".
  EXPECT_EQ(c.expected, found ? *found : c.def);
}

// The last argument names each test after its row, as in Rules/IniRead.ReadsValue/CrOnly, which
// can be given to --gtest_filter. Row names must therefore be unique and made of letters and
// digits, or GoogleTest stops at the start.
INSTANTIATE_TEST_SUITE_P(Rules, IniRead, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

class IniReadFile : public testing::Test {
 protected:
  TempFolder dir_;
};

// Two different defaults show that the caller's text comes back and not a fixed one, and that a
// missing file raises no exception.
TEST_F(IniReadFile, MissingFileGivesDefault) {
  const TIniFile ini(dir_ / "Config.ini");
  EXPECT_EQ("75", ini.ReadString("ZurAvozodoz", "CompressPre", "75"));
  EXPECT_EQ("", ini.ReadString("ZurAvozodoz", "OutPath", ""));
}

// Here the folders on the way are missing too, so opening fails with a different cause than for a
// missing file, yet the answer must be the same.
TEST_F(IniReadFile, MissingFolderGivesDefault) {
  const TIniFile ini(dir_ / "no" / "such" / "Config.ini");
  EXPECT_EQ("75", ini.ReadString("ZurAvozodoz", "CompressPre", "75"));
}

// On POSIX systems a folder can be opened for reading and only the read itself fails, so a
// successful open does not prove that there is a file to parse.
TEST_F(IniReadFile, FolderOfThatNameGivesDefault) {
  std::filesystem::create_directory(dir_ / "Config.ini");
  const TIniFile ini(dir_ / "Config.ini");
  EXPECT_EQ("75", ini.ReadString("ZurAvozodoz", "CompressPre", "75"));
}

TEST_F(IniReadFile, EveryReadSeesTheFileAfresh) {
  const auto path = dir_ / "Config.ini";
  // Constructed before the file exists and used for all three reads, so content kept in the object
  // would show up as a wrong answer.
  const TIniFile ini(path);
  WriteFileBytes(path, kS + "CompressPre=10\r\n");
  EXPECT_EQ("10", ini.ReadString("ZurAvozodoz", "CompressPre", "75"));
  // The new content is as long as the old and may follow within one tick of the file time, so a
  // cache that compares size and time could miss the change.
  WriteFileBytes(path, kS + "CompressPre=20\r\n");
  EXPECT_EQ("20", ini.ReadString("ZurAvozodoz", "CompressPre", "75"));
  // The 20 read last must not outlive the file.
  std::filesystem::remove(path);
  EXPECT_EQ("75", ini.ReadString("ZurAvozodoz", "CompressPre", "75"));
}

// No file is created at the path, so the name must not depend on finding one.
TEST_F(IniReadFile, FileNameIsThePathGiven) {
  const TIniFile ini(dir_ / "Config.ini");
  EXPECT_EQ(dir_ / "Config.ini", ini.FileName());
}

}  // namespace

// StrToInt: the platform's (Delphi's) string-to-integer rules.
#include <gtest/gtest.h>

#include <climits>
#include <ostream>
#include <string>

#include "settings/IniFile.h"

namespace {

struct Valid {
  std::string text;
  int value;
};

// A row's name in the test list: its text, as strings are shown. Without it
// gtest shows the struct's raw bytes, pointers included, which differ
// between the listing and the run.
void PrintTo(const Valid& row, std::ostream* os) { *os << testing::PrintToString(row.text) << " is " << row.value; }

class StrToIntValid : public testing::TestWithParam<Valid> {};

TEST_P(StrToIntValid, Converts) { EXPECT_EQ(GetParam().value, StrToInt(GetParam().text)) << GetParam().text; }

INSTANTIATE_TEST_SUITE_P(
    Table, StrToIntValid,
    testing::Values(
        // Decimal.
        Valid{"0", 0}, Valid{"7", 7}, Valid{"80", 80}, Valid{"100", 100}, Valid{" 80", 80}, Valid{"  80", 80},
        Valid{"+5", 5}, Valid{"-5", -5}, Valid{"   -5", -5}, Valid{"-0", 0}, Valid{"+0", 0}, Valid{"00012", 12},
        Valid{"0000000000000000000000042", 42}, Valid{"2147483647", INT_MAX}, Valid{"+2147483647", INT_MAX},
        Valid{"-2147483647", -INT_MAX}, Valid{"-2147483648", INT_MIN}, Valid{"-00002147483648", INT_MIN},
        Valid{"150", 150},
        // Hexadecimal, every prefix, either case of digits.
        Valid{"$10", 16}, Valid{"$ff", 255}, Valid{"$FF", 255}, Valid{"$aBc", 0xABC}, Valid{"x1F", 31},
        Valid{"X1f", 31}, Valid{"0x10", 16}, Valid{"0X10", 16}, Valid{"0x0", 0}, Valid{"$0", 0}, Valid{" $10", 16},
        Valid{"0x7FFFFFFF", INT_MAX}, Valid{"$7fffffff", INT_MAX}, Valid{"$0000000000FF", 255},
        // Up to 32 bits, wrapping to the signed value.
        Valid{"$80000000", INT_MIN}, Valid{"$FFFFFFFF", -1}, Valid{"0xFFFFFFFE", -2},
        // A sign applies to hex too.
        Valid{"-$10", -16}, Valid{"+$10", 16}, Valid{"-x10", -16}, Valid{"-0x10", -16}, Valid{"-$FFFFFFFF", 1},
        Valid{"-$80000000", INT_MIN}, Valid{"-$7FFFFFFF", -INT_MAX}));

class StrToIntInvalid : public testing::TestWithParam<std::string> {};

TEST_P(StrToIntInvalid, RaisesTheMessage) {
  const std::string& text = GetParam();
  try {
    const int value = StrToInt(text);
    ADD_FAILURE() << "'" << text << "' gave " << value;
  } catch (const InvalidIntegerError& error) {
    EXPECT_EQ("'" + text + "' is not a valid integer value", std::string(error.what()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, StrToIntInvalid,
    testing::Values(
        // Empty and blank.
        "", " ", "   ",
        // Trailing or inner blanks, and blanks other than spaces in front.
        "80 ", "8 0", "- 5", "+ 5", "$ 10", "\t5", "5\t", "\r\n5", "5\r\n",
        // Sign without digits, doubled signs.
        "+", "-", "+-5", "--5", "-+5", "++5",
        // Prefix without digits.
        "$", "x", "X", "0x", "0X", "-$", "$$10", "0x0x1", "$-5", "0x-1",
        // Other characters.
        "abc", "1.5", "1,5", "1e3", "0b101", "$G", "0xFG", "12a", "a12", "٣", "８０", "80%",
        // Decimal outside signed 32 bits.
        "2147483648", "+2147483648", "-2147483649", "4294967295", "99999999999999999999",
        "-99999999999999999999",
        // Hex of more than 32 bits.
        "$100000000", "0x100000000", "-$100000000", "$FFFFFFFFF", "$123456789ABCDEF01"));

TEST(StrToInt, NulIsNoDigit) {
  // (what() is a C string, so the message is cut at the NUL.)
  EXPECT_THROW(StrToInt(std::string("8\0", 2)), InvalidIntegerError);
  EXPECT_THROW(StrToInt(std::string("\0" "8", 2)), InvalidIntegerError);
}

TEST(StrToInt, ErrorIsASettingsError) {
  try {
    StrToInt("");
    FAIL() << "no error";
  } catch (const SettingsError& error) {
    EXPECT_STREQ("'' is not a valid integer value", error.what());
  }
}

TEST(StrToInt, MessageKeepsTheTextAsGiven) {
  try {
    StrToInt("  80 x");
    FAIL() << "no error";
  } catch (const std::exception& error) {
    EXPECT_STREQ("'  80 x' is not a valid integer value", error.what());
  }
}

}  // namespace

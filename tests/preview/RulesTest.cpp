// The widget-free rules of the preview, from tables.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "preview/DisplayScale.h"
#include "preview/PreviewRules.h"

namespace {

// W and H are the area, w and h the picture; expected is the drawn rectangle in the area's
// coordinates. Rows are positional initializers, so the four numbers must keep this order.
struct FitCase {
  const char* name;
  int W, H, w, h;
  PicOptions options;
  PicRect expected;
};

// The flags are positional: stretch, proportional, centre. With stretch off, proportional still
// shrinks a picture that is too large but never enlarges one: under kDefault 4000x3000 is fitted
// while 100x50 keeps its size. kNatural turns both off, so even an oversized picture keeps its own
// size.
constexpr PicOptions kThumb{true, true, true};       // stretch, proportional, centre
constexpr PicOptions kDefault{false, true, true};    // the control's defaults
constexpr PicOptions kFill{true, false, true};       // stretch without aspect
constexpr PicOptions kTopLeft{true, true, false};    // fitted, not centred
constexpr PicOptions kNatural{false, false, true};   // never fitted

// The side that runs out first sets the scale, and fractions are dropped. For 4000x3000 in 300x350
// the width limits: the height is 300 * 3000 / 4000 = 225 and the top (350 - 225) / 2 = 62.5, so
// 62. For 301x10 the height is 300 * 10 / 301 = 9.97, so 9. Centring may go negative: (300 - 400)
// / 2 = -50.
const FitCase kFitCases[] = {
    {"landscape photo in a tall area", 300, 350, 4000, 3000, kThumb, {0, 62, 300, 225}},
    {"small picture is enlarged", 300, 350, 100, 50, kThumb, {0, 100, 300, 150}},
    {"portrait photo", 300, 350, 1000, 2000, kThumb, {62, 0, 175, 350}},
    {"equal aspect fills exactly", 300, 150, 200, 100, kThumb, {0, 0, 300, 150}},
    // W/H and w/h differ only past the integer part: 299/300 < 300/301.
    {"aspect compared as reals", 299, 300, 300, 301, kThumb, {0, 0, 299, 299}},
    {"large picture fitted without stretch", 300, 350, 4000, 3000, kDefault, {0, 62, 300, 225}},
    {"one side too large is enough", 300, 350, 301, 10, kDefault, {0, 170, 300, 9}},
    {"small picture at natural size, centred", 300, 350, 100, 50, kDefault, {100, 150, 100, 50}},
    {"picture of the area's size", 300, 350, 300, 350, kDefault, {0, 0, 300, 350}},
    {"stretch without proportional fills the area", 300, 350, 4000, 3000, kFill, {0, 0, 300, 350}},
    {"not centred stays top-left", 300, 350, 4000, 3000, kTopLeft, {0, 0, 300, 225}},
    {"natural size larger than the area centres outward", 300, 350, 400, 500, kNatural, {-50, -75, 400, 500}},
    {"empty picture draws nothing", 300, 350, 0, 50, kThumb, {0, 0, 0, 0}},
    {"empty area", 0, 0, 10, 10, kThumb, {0, 0, 0, 0}},
    // Products past 32 bits: a 50000 x 40000 picture in a 30000 x 20000 area.
    {"large products", 30000, 20000, 50000, 40000, kThumb, {2500, 0, 25000, 20000}},
};

// EXPECT rather than ASSERT lets the remaining rows run after a mismatch; the row's name in the
// message tells which one failed.
TEST(FitPicture, Table) {
  for (const FitCase& c : kFitCases) {
    const PicRect r = FitPicture(c.W, c.H, c.w, c.h, c.options);
    EXPECT_EQ(r, c.expected) << c.name << ": got " << r.x << "," << r.y << " " << r.width << "x" << r.height;
  }
}

// The result lies in 0..maximum, and the lower bound wins: a maximum of -5 counts as an empty
// range and gives 0, not -5.
TEST(FollowerOffset, ClampsIntoTheFollowersRange) {
  const struct {
    int offset, maximum, expected;
  } cases[] = {{50, 100, 50}, {150, 100, 100}, {100, 100, 100}, {-1, 100, 0}, {50, 0, 0}, {50, -5, 0}};
  for (const auto& c : cases) EXPECT_EQ(FollowerOffset(c.offset, c.maximum), c.expected) << c.offset << " " << c.maximum;
}

TEST(SourcePanelWidth, HalvesDroppingTheRemainder) {
  const struct {
    int frame, expected;
  } cases[] = {{583, 291}, {584, 292}, {498, 249}, {1, 0}, {0, 0}};
  for (const auto& c : cases) EXPECT_EQ(SourcePanelWidth(c.frame), c.expected) << c.frame;
}

// Device pixels: a length covers the whole device pixels inside its scaled
// extent; a control of LogicalCover's length reaches a picture's last pixel.
TEST(DeviceLength, Table) {
  // Fractions are cut, not rounded: 301 * 1.5 = 451.5 gives 451, and 7 * 1.75 = 12.25 gives 12. A
  // negative length counts as 0.
  const struct {
    int logical;
    double ratio;
    int device;
  } cases[] = {{300, 1.0, 300}, {300, 1.5, 450}, {301, 1.5, 451}, {301, 1.25, 376}, {300, 2.0, 600},
               {7, 1.75, 12},   {0, 1.5, 0},     {-3, 1.5, 0},    {10, 1.1, 11}};
  for (const auto& c : cases) EXPECT_EQ(DeviceLength(c.logical, c.ratio), c.device) << c.logical << " at " << c.ratio;
}

TEST(LogicalCover, Table) {
  // This direction rounds up: 640 / 1.5 = 426.67 gives 427, since 426 logical pixels would reach
  // only device pixel 639. An exact quotient must not gain a pixel, so 11 at 1.1 stays 10.
  const struct {
    int device;
    double ratio;
    int logical;
  } cases[] = {{640, 1.0, 640}, {640, 1.5, 427}, {642, 1.5, 428}, {641, 1.5, 428}, {1, 1.5, 1},
               {640, 2.0, 320}, {641, 2.0, 321}, {500, 1.25, 400}, {0, 1.5, 0}, {11, 1.1, 10}};
  for (const auto& c : cases) {
    EXPECT_EQ(LogicalCover(c.device, c.ratio), c.logical) << c.device << " at " << c.ratio;
    // Checks the covering rule on the table's own column; the equality above carries it over to
    // the function. The 1e-9 absorbs floating-point error in products such as 10 * 1.1.
    EXPECT_GE(c.logical * c.ratio + 1e-9, c.device) << c.device << " at " << c.ratio;
  }
}

// Content less the visible extent, never below 0. A negative extent counts as 0, so 10 and -1 give
// 10, not 11.
TEST(ScrollMaximum, Table) {
  const struct {
    int content, visible, maximum;
  } cases[] = {{1400, 442, 958}, {442, 442, 0}, {100, 442, 0}, {0, 0, 0}, {10, -1, 10}};
  for (const auto& c : cases) EXPECT_EQ(ScrollMaximum(c.content, c.visible), c.maximum) << c.content << " " << c.visible;
}

// The last row holds the lower limit: 8 * 0.05 = 0.4 would leave an arrow click that moves
// nothing, so the step is at least 1.
TEST(ScrollArrowStep, ScalesEightPixels) {
  const struct {
    double ratio;
    int step;
  } cases[] = {{1.0, 8}, {1.25, 10}, {1.5, 12}, {2.0, 16}, {0.05, 1}};
  for (const auto& c : cases) EXPECT_EQ(ScrollArrowStep(c.ratio), c.step) << c.ratio;
}


// Steps are tried as 10, 20, 50 and 100 on a scale of 0 to 100; one fits when span * step / 100 is
// at least the widest label plus 2. With a span of 99 and labels of 18, step 20 gives 19.8, short
// of 20, so 50 is taken. A result of 0 means no labels.
TEST(ScaleLabelStep, TheDensestScaleWhoseLabelsKeepApart) {
  const struct {
    int span, widest, expected;
  } cases[] = {
      {600, 18, 10},  // a wide slider: all eleven
      {200, 18, 10},  // 20 px between the tens: exactly 18 + 2
      {199, 18, 20},  // one pixel short: every 20
      {100, 18, 20},
      {99, 18, 50},
      {40, 18, 50},
      {39, 18, 100},  // only "0" and "100"
      {20, 18, 100},
      {19, 18, 0},    // not even those two: none
      {0, 18, 0},
      {-5, 18, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ScaleLabelStep(c.span, c.widest), c.expected) << c.span << " " << c.widest;
}

// The result has one part more than fixed: the filler, last or first, which takes what the fixed
// parts leave. With length 64 and parts 58 and 12, the second is cut to 6 and the filler sits at
// 64 with length 0. Parts without room stay in the list at length 0, so indexes keep their
// meaning.
TEST(StripParts, FixedPartsKeepTheirLengthsUntilTheStripEnds) {
  using Parts = std::vector<StripPart>;
  const struct {
    const char* name;
    int length;
    std::vector<int> fixed;
    bool fillerFirst;
    Parts expected;
  } cases[] = {
      {"room to spare", 100, {58}, false, {{0, 58}, {58, 42}}},
      {"exactly full", 58, {58}, false, {{0, 58}, {58, 0}}},
      {"the fixed part cut at the end", 40, {58}, false, {{0, 40}, {40, 0}}},
      {"two fixed parts, the second cut", 64, {58, 12}, false, {{0, 58}, {58, 6}, {64, 0}}},
      {"two fixed parts and a filler", 74, {58, 12}, false, {{0, 58}, {58, 12}, {70, 4}}},
      {"filler first", 100, {30}, true, {{0, 70}, {70, 30}}},
      {"filler first, no room for it", 24, {30}, true, {{0, 0}, {0, 24}}},
      {"filler alone", 50, {}, false, {{0, 50}}},
      {"an empty strip", 0, {12}, false, {{0, 0}, {0, 0}}},
      {"a negative strip counts as empty", -3, {12}, true, {{0, 0}, {0, 0}}},
  };
  for (const auto& c : cases) {
    const Parts parts = StripParts(c.length, c.fixed, c.fillerFirst);
    EXPECT_EQ(parts, c.expected) << c.name;
    // Never an overlap, never past the strip's end.
    for (size_t i = 1; i < parts.size(); ++i)
      EXPECT_EQ(parts[i].start, parts[i - 1].start + parts[i - 1].length) << c.name;
    // back() needs at least one part, which the filler provides even when fixed is empty. The max
    // matches the rule that a negative strip counts as empty.
    EXPECT_LE(parts.back().start + parts.back().length, std::max(0, c.length)) << c.name;
  }
}

// Half the width is cut to a whole number before subtracting: 100 - 7 / 2 = 97. The result is not
// held at 0, so a wide label near the left edge starts at -7.
TEST(TickLabelLeft, CentresOnTheLocation) {
  EXPECT_EQ(TickLabelLeft(100, 7), 97);
  EXPECT_EQ(TickLabelLeft(100, 20), 90);
  EXPECT_EQ(TickLabelLeft(3, 20), -7);
}

// Halves go to the even neighbour: 512 bytes are 0.5 and give 0, 1536 are 1.5 and give 2, 2560 are
// 2.5 and give 2 again. Rounding halves up would fail the 512 and 2560 rows.
TEST(FormatSizeKb, Table) {
  const struct {
    int64_t bytes;
    const char* text;
  } cases[] = {{0, "0"},      {511, "0"},    {512, "0"},    {513, "1"},       {1023, "1"},
               {1024, "1"},   {1535, "1"},   {1536, "2"},   {2560, "2"},      {3584, "4"},
               {150000, "146"}, {1048576, "1024"}, {5119999, "5000"}};
  for (const auto& c : cases) EXPECT_EQ(FormatSizeKb(c.bytes).toStdString(), c.text) << c.bytes;
}

// The three size captions keep their own blanks before the number.
TEST(SizeCaption, Table) {
  // The label is used as it stands, with two blanks at the end of the first two and one in the
  // third. Both sides are compared as UTF-8 bytes.
  const struct {
    const char* label;
    int64_t bytes;
    const char* text;
  } cases[] = {{"原图效果  ", 150000, "原图效果  146 KB"},
               {"压缩效果  ", 512, "压缩效果  0 KB"},
               {"缩放效果 ", 1536, "缩放效果 2 KB"}};
  for (const auto& c : cases)
    EXPECT_EQ(SizeCaption(QString::fromUtf8(c.label), c.bytes).toStdString(), c.text) << c.bytes;
}

// Beyond the table: the exact integer rule against 64-bit-significand
// arithmetic, with ties at magnitudes where a double would round the quotient.
TEST(RoundedKilobytes, AgreesWithExtendedPrecision) {
  // A 64-bit significand holds any int64_t exactly, and dividing by 1024 only changes the
  // exponent, so the expected value is rounded just once, by nearbyint.
  static_assert(std::numeric_limits<long double>::digits >= 64, "oracle needs an 80-bit long double");
  // The ties here fall on both an odd and an even quotient: big + 1.5 and big + 2.5 both round to
  // big + 2. The neighbours 511 and 513 lie just off the tie and must go to big + 1 and big + 2.
  // Near the int64_t maximum, adding 512 before dividing would overflow.
  const int64_t big = int64_t(1) << 52;  // quotient + 0.5 needs 54 bits
  const int64_t samples[] = {0,
                             512,
                             1536,
                             (big + 1) * 1024 + 512,
                             (big + 2) * 1024 + 512,
                             (big + 1) * 1024 + 511,
                             (big + 1) * 1024 + 513,
                             std::numeric_limits<int64_t>::max(),
                             std::numeric_limits<int64_t>::max() - 511,
                             -512,
                             -1536,
                             std::numeric_limits<int64_t>::min()};
  for (int64_t bytes : samples) {
    // nearbyint follows the current rounding mode, by default halves to even, also below zero:
    // -512 gives 0 and -1536 gives -2.
    const auto expected = int64_t(std::nearbyint(static_cast<long double>(bytes) / 1024.0L));
    EXPECT_EQ(RoundedKilobytes(bytes), expected) << bytes;
  }
}

}  // namespace

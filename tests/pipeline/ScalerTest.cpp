/*
 * Checks ScaledLength and StretchBitmap against answers reached another way. ScaledLength is
 * compared with fixed values, then with an integer model of extended-precision arithmetic, and
 * with long double itself where that type has a 64-bit significand. StretchBitmap is compared with
 * hand-worked averages and with a slow box average in double precision, within one level.
 * Pseudo-random input comes from fixed seeds, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "ImagingTestSupport.h"
#include "imaging/Imaging.h"

namespace {

// ---------------------------------------------------------------- ScaledLength

struct LengthCase {
  int32_t length;
  int percentage;
  int32_t expected;
};

TEST(ScaledLength, ReferenceValues) {
  // Exact halves are the telling cases. 5 at 50 % is 2.5 and goes to the even 2, yet 190 at 15 %
  // gives 29 and 950 at 13 % gives 123, because the quotient is rounded before it is multiplied.
  const LengthCase cases[] = {
      {4000, 100, 4000}, {0, 0, 0},     {1, 0, 0},       {4000, 0, 0},     {2147483647, 0, 0},
      {1, 50, 0},        {3, 50, 2},    {5, 50, 2},      {1023, 50, 512},  {10, 5, 0},
      {30, 5, 2},        {250, 1, 2},   {150, 7, 10},    {190, 15, 29},    {650, 9, 59},
      {950, 13, 123},    {3264, 33, 1077}, {2592, 30, 778}, {2147483647, 100, 2147483647},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ScaledLength(c.length, c.percentage), c.expected) << c.length << " at " << c.percentage << " %";
}

// Independent model of the extended-precision rule in exact integers:
// q = p / 100 rounded to a 64-bit significand, r = length * q rounded the
// same way, then r rounded to an integer; every rounding ties to even.
using u128 = unsigned __int128;

// Rounds n / d to the nearest integer, a tie going to the even neighbour: 5 / 2 gives 2 and 3 / 2
// also gives 2. d must not be zero.
u128 DivideHalfEven(u128 n, u128 d) {
  u128 q = n / d;
  const u128 r = n % d;
  if (2 * r > d || (2 * r == d && (q & 1))) ++q;
  return q;
}

// Counts the bits up to the highest one set, so 0 gives 0 and 2^63 gives 64.
int BitLength(u128 v) {
  int n = 0;
  while (v) {
    v >>= 1;
    ++n;
  }
  return n;
}

int64_t ExactModel(int32_t length, int percentage) {
  // A zero percentage has to leave here, since the search for k below would never reach 2^63.
  if (length == 0 || percentage == 0) return 0;
  const u128 top = u128(1) << 64;
  // q = m * 2^-k with 2^63 <= m < 2^64.
  int k = 0;
  while ((u128(percentage) << k) / 100 < (top >> 1)) ++k;
  // The shifted percentage stays below 100 * 2^64, well inside 128 bits.
  u128 m = DivideHalfEven(u128(percentage) << k, 100);
  // Rounding up can carry m to 2^64, one bit too many; halving m and lowering k keeps the same
  // value.
  if (m == top) {
    m >>= 1;
    --k;
  }
  // r = p * 2^(s - k), p holding at most 64 significant bits.
  u128 p = u128(length) * m;
  int s = 0;
  // A product of 64 bits or fewer is already exact, so s stays 0 and nothing is rounded at this
  // step.
  if (BitLength(p) > 64) {
    s = BitLength(p) - 64;
    p = DivideHalfEven(p, u128(1) << s);
  }
  const int shift = k - s;  // always positive for percentages up to 100
  return int64_t(DivideHalfEven(p, u128(1) << shift));
}

// Takes all lengths to 12000, 4000 pseudo-random ones with the sign bit masked off, and the
// largest int32_t, at each percentage from 0 to 100.
TEST(ScaledLength, MatchesExactModelOverWholeDomain) {
  std::vector<int32_t> lengths;
  for (int32_t n = 0; n <= 12000; ++n) lengths.push_back(n);
  std::mt19937 random(7);
  for (int i = 0; i < 4000; ++i) lengths.push_back(int32_t(random() & 0x7fffffff));
  lengths.push_back(2147483647);
  // Counts all mismatches, but only the first ten are printed, so a broken rule doesn't flood the
  // log.
  int mismatches = 0;
  for (int percentage = 0; percentage <= 100; ++percentage)
    for (int32_t length : lengths)
      if (ScaledLength(length, percentage) != ExactModel(length, percentage) && ++mismatches <= 10)
        ADD_FAILURE() << length << " at " << percentage << " %: " << ScaledLength(length, percentage)
                      << " vs model " << ExactModel(length, percentage);
  EXPECT_EQ(mismatches, 0);
}

// The integer steps against the extended format itself, over every length
// a JPEG can have at every percentage, where long double is that format.
TEST(ScaledLength, EqualsTheExtendedFormatForEveryJpegLength) {
  if constexpr (std::numeric_limits<long double>::digits != 64) {
    GTEST_SKIP() << "long double has " << std::numeric_limits<long double>::digits << " digits here";
  } else {
    int mismatches = 0;
    for (int percentage = 0; percentage <= 100; ++percentage) {
      // The quotient must be rounded on its own before the product; length * percentage / 100
      // would round differently.
      const long double q = static_cast<long double>(percentage) / 100.0L;
      for (int32_t length = 0; length <= 65535; ++length) {
        // nearbyint follows the current rounding mode, which by default sends ties to even.
        const auto expected = int32_t(std::nearbyint(static_cast<long double>(length) * q));
        if (ScaledLength(length, percentage) != expected && ++mismatches <= 10)
          ADD_FAILURE() << length << " at " << percentage << " %: " << ScaledLength(length, percentage) << " vs "
                        << expected;
      }
    }
    EXPECT_EQ(mismatches, 0);
  }
}

TEST(ScaledLength, ModelDiffersFromDoubleWhereItShould) {
  // Guards the model itself: in double, 150 * 0.07 rounds up to 11.
  EXPECT_EQ(std::nearbyint(150 * (7 / 100.0)), 11.0);
  // Here k is 67 and m is rounded up by 4/100, so p is 10.5 * 2^67 + 6. Dropping s = 7 bits loses
  // the 6, leaving exactly 10.5, which goes to the even 10.
  EXPECT_EQ(ExactModel(150, 7), 10);
}

// --------------------------------------------------------------- StretchBitmap

Bitmap RandomBitmap(int32_t w, int32_t h, unsigned seed) {
  Bitmap b(w, h);
  std::mt19937 random(seed);
  for (auto& v : b.pixels) v = uint8_t(random());
  return b;
}

// The destination's size sets the ratio, so it is created at w by h before the call.
Bitmap Stretched(const Bitmap& source, int32_t w, int32_t h) {
  Bitmap destination = zur_test::SolidBitmap(w, h, 0xAB, 0xCD, 0xEF);  // must not show through
  StretchBitmap(destination, source);
  return destination;
}

// Exact area average in double precision, straight from the definition.
double Overlap(double a0, double a1, double b0, double b1) { return std::max(0.0, std::min(a1, b1) - std::max(a0, b0)); }

// Destination pixel x covers source columns from x * fx to (x + 1) * fx, and rows likewise. Source
// pixels are weighted by the area they share with that box: 0, 90, 180 cut to two gives (0 * 1 +
// 90 * 0.5) / 1.5 = 30 first. The bounds on sx and sy also stop a box edge that rounds past the
// picture from reading outside it.
Bitmap ReferenceBox(const Bitmap& s, int32_t w, int32_t h) {
  Bitmap d(w, h);
  const double fx = double(s.width) / w, fy = double(s.height) / h;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      double sum[3] = {0, 0, 0}, area = 0;
      for (int32_t sy = int32_t(y * fy); sy < s.height && sy < (y + 1) * fy; ++sy)
        for (int32_t sx = int32_t(x * fx); sx < s.width && sx < (x + 1) * fx; ++sx) {
          const double a = Overlap(x * fx, (x + 1) * fx, sx, sx + 1) * Overlap(y * fy, (y + 1) * fy, sy, sy + 1);
          for (int c = 0; c < 3; ++c) sum[c] += a * s.pixels[(size_t(sy) * s.width + sx) * 3 + c];
          area += a;
        }
      for (int c = 0; c < 3; ++c) d.pixels[(size_t(y) * w + x) * 3 + c] = uint8_t(std::lround(sum[c] / area));
    }
  return d;
}

TEST(StretchBitmap, BlackAndWhiteAverageToMidGray) {
  // Only the right pixel is set; the left one relies on a new Bitmap being black.
  Bitmap source(2, 1);
  for (int c = 0; c < 3; ++c) source.pixels[3 + c] = 255;
  const Bitmap d = Stretched(source, 1, 1);
  for (int c = 0; c < 3; ++c) {
    EXPECT_GE(d.pixels[c], 127);
    EXPECT_LE(d.pixels[c], 128);
  }
}

// Weights that don't add up to one would shift the colour, and three different channel values
// expose a swapped channel. The sizes include enlarging and shrinking to a single pixel.
TEST(StretchBitmap, UniformColourStaysExactAtAnyRatio) {
  const int32_t sizes[][4] = {{640, 480, 320, 240}, {97, 61, 13, 7}, {1000, 3, 7, 1}, {5, 5, 1, 1},
                              {7, 300, 3, 299},   {3, 2, 7, 5},    {4999, 1, 3, 1}};
  for (const auto& s : sizes) {
    const Bitmap d = Stretched(zur_test::SolidBitmap(s[0], s[1], 255, 1, 127), s[2], s[3]);
    // Checked first because the loop reads three bytes per step; it also fixes the layout as rows
    // without padding.
    ASSERT_EQ(d.pixels.size(), size_t(s[2]) * s[3] * 3);
    for (size_t i = 0; i < d.pixels.size(); i += 3)
      ASSERT_TRUE(d.pixels[i] == 255 && d.pixels[i + 1] == 1 && d.pixels[i + 2] == 127)
          << s[0] << "x" << s[1] << " -> " << s[2] << "x" << s[3] << " at byte " << i;
  }
}

TEST(StretchBitmap, EqualSizeIsACopy) {
  const Bitmap source = RandomBitmap(33, 17, 1);
  const Bitmap d = Stretched(source, 33, 17);
  EXPECT_EQ(d.pixels, source.pixels);
}

TEST(StretchBitmap, EmptyDestinationIsLeftAlone) {
  const Bitmap source = RandomBitmap(10, 10, 2);
  // One zero side is enough to make the picture empty, so each side is tried alone as well as
  // both.
  for (auto [w, h] : {std::pair{0, 0}, {0, 5}, {5, 0}}) {
    Bitmap d(w, h);
    StretchBitmap(d, source);
    EXPECT_EQ(d.width, w);
    EXPECT_EQ(d.height, h);
    EXPECT_TRUE(d.pixels.empty());
  }
}

// Gray levels along one line; the two lengths give the source and destination sizes.
struct LineCase {
  std::vector<uint8_t> source;
  std::vector<uint8_t> expected;
};

// Hand-computed box averages along one axis, checked across rows (the
// horizontal taps) and down columns (the vertical taps).
TEST(StretchBitmap, ExactBoxAveragesAlongEachAxis) {
  const LineCase cases[] = {
      {{0, 90, 180}, {30, 150}},              // 3 -> 2: [0,1.5) and [1.5,3)
      {{10, 20, 30, 40}, {25}},               // 4 -> 1
      {{0, 50, 100, 150, 200}, {40, 160}},    // 5 -> 2: (0+50+50)/2.5, (50+150+200)/2.5
      {{0, 30, 60, 90, 120, 150}, {15, 75, 135}},
      {{0, 255}, {128}},                      // a half rounds up
      {{0, 100, 200}, {0, 33, 100, 167, 200}},  // spread out: [0,.6) [.6,1.2) ...
  };
  for (const auto& c : cases) {
    const int32_t n = int32_t(c.source.size()), m = int32_t(c.expected.size());
    // Without row padding, a 1-pixel-high row and a 1-pixel-wide column store their pixels in the
    // same order, so one index fills both.
    Bitmap row(n, 1), column(1, n);
    for (int32_t i = 0; i < n; ++i)
      for (int ch = 0; ch < 3; ++ch) row.pixels[size_t(i) * 3 + ch] = column.pixels[size_t(i) * 3 + ch] = c.source[size_t(i)];
    const Bitmap wide = Stretched(row, m, 1), tall = Stretched(column, 1, m);
    for (int32_t i = 0; i < m; ++i)
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_EQ(wide.pixels[size_t(i) * 3 + ch], c.expected[size_t(i)]) << n << " -> " << m << " across, output " << i;
        EXPECT_EQ(tall.pixels[size_t(i) * 3 + ch], c.expected[size_t(i)]) << n << " -> " << m << " down, output " << i;
      }
  }
}

TEST(StretchBitmap, MatchesExactReferenceWithinOne) {
  const int32_t sizes[][4] = {{97, 61, 13, 7},   {64, 48, 32, 24},  {101, 37, 50, 18}, {1000, 3, 7, 1},
                              {5, 300, 2, 3},    {17, 19, 16, 18},  {3, 3, 7, 5},      {120, 90, 1, 1},
                              {211, 149, 70, 49}, {160, 120, 53, 40},
                              {1500, 1400, 751, 699}};  // the last is big enough to be split among threads
  unsigned seed = 10;
  for (const auto& s : sizes) {
    const Bitmap source = RandomBitmap(s[0], s[1], seed++);
    const Bitmap ours = Stretched(source, s[2], s[3]);
    const Bitmap reference = ReferenceBox(source, s[2], s[3]);
    // Keeps the largest difference over the picture, giving one message per size instead of one
    // per byte.
    int worst = 0;
    for (size_t i = 0; i < ours.pixels.size(); ++i)
      worst = std::max(worst, std::abs(int(ours.pixels[i]) - int(reference.pixels[i])));
    EXPECT_LE(worst, 1) << s[0] << "x" << s[1] << " -> " << s[2] << "x" << s[3];
  }
}

}  // namespace

#include "imaging/ExactRounding.h"

namespace {

// An unsigned 128-bit integer in two halves, enough for a product of two
// 64-bit factors or a 65-bit quotient.
struct Wide {
  uint64_t high = 0;
  uint64_t low = 0;
};

int BitLength(uint64_t v) {
  int n = 0;
  for (; v; v >>= 1) ++n;
  return n;
}

int BitLength(Wide v) { return v.high ? 64 + BitLength(v.high) : BitLength(v.low); }

// v >> shift, 0 <= shift < 128.
Wide ShiftRight(Wide v, int shift) {
  if (shift == 0) return v;
  if (shift >= 64) return {0, v.high >> (shift - 64)};
  return {v.high >> shift, (v.low >> shift) | (v.high << (64 - shift))};
}

bool Bit(Wide v, int index) { return (index >= 64 ? v.high >> (index - 64) : v.low >> index) & 1; }

// Whether any of the bits below index is set.
bool AnyBelow(Wide v, int index) {
  if (index <= 0) return false;
  if (index >= 64) return v.low != 0 || (index > 64 && (v.high & (~uint64_t(0) >> (128 - index))) != 0);
  return (v.low & (~uint64_t(0) >> (64 - index))) != 0;
}

Wide Multiply(uint64_t a, uint64_t b) {
  const uint64_t a0 = a & 0xffffffffu, a1 = a >> 32, b0 = b & 0xffffffffu, b1 = b >> 32;
  const uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  const uint64_t middle = (p00 >> 32) + (p01 & 0xffffffffu) + (p10 & 0xffffffffu);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & 0xffffffffu)};
}

// v * 2^exponent, plus something smaller than its last bit when `inexact`,
// rounded to `bits` significant bits, ties to even.
BinaryValue Round(Wide v, int exponent, int bits, bool inexact) {
  const int length = BitLength(v);
  if (length <= bits) return {v.low, exponent};  // exact: callers give inexact values bits + 1 bits at least
  const int drop = length - bits;
  uint64_t kept = ShiftRight(v, drop).low;
  const bool half = Bit(v, drop - 1);
  const bool sticky = inexact || AnyBelow(v, drop - 1);
  exponent += drop;
  if (half && (sticky || (kept & 1))) {
    ++kept;
    // Carried out of the significand: 2^bits, which is even.
    if (kept == 0 || BitLength(kept) > bits) {
      kept = uint64_t(1) << (bits - 1);
      ++exponent;
    }
  }
  return {kept, exponent};
}

}  // namespace

BinaryValue RoundedQuotient(uint64_t a, uint64_t b, int bits) {
  if (a == 0) return {};
  // Long division, as many bits at a time as a shifted remainder holds,
  // until there is a bit to round by; the remainder then tells whether more
  // of the quotient follows. b < 2^63, so at least one bit a step.
  Wide quotient{0, a / b};
  uint64_t remainder = a % b;
  int exponent = 0;
  const int step = 64 - BitLength(b);
  while (BitLength(quotient) <= bits) {
    const uint64_t shifted = remainder << step;
    quotient = {(quotient.high << step) | (step == 0 ? 0 : quotient.low >> (64 - step)),
                (quotient.low << step) | (shifted / b)};
    remainder = shifted % b;
    exponent -= step;
  }
  return Round(quotient, exponent, bits, remainder != 0);
}

BinaryValue RoundedProduct(uint64_t a, uint64_t b, int bits) { return Round(Multiply(a, b), 0, bits, false); }

BinaryValue Rounded(BinaryValue value, int bits) { return Round({0, value.significand}, value.exponent, bits, false); }

int64_t RoundedToInteger(BinaryValue value) {
  if (value.significand == 0) return 0;
  if (value.exponent >= 0) return int64_t(value.significand << value.exponent);
  const int shift = -value.exponent;
  if (shift > 64) return 0;  // below a half
  const Wide v{0, value.significand};
  uint64_t whole = shift == 64 ? 0 : value.significand >> shift;
  if (Bit(v, shift - 1) && (AnyBelow(v, shift - 1) || (whole & 1))) ++whole;
  return int64_t(whole);
}

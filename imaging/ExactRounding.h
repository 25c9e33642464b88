// Binary floating-point rounding in exact integers: what the x87's extended
// format (64-bit significand) and IEEE double (53 bits) give for a quotient
// or a product of integers, each step rounded to nearest with ties to even,
// whatever the processor and whatever precision the floating-point unit of
// the calling thread is set to. ScaledLength and the batch's progress use it.
#pragma once

#include <cstdint>

// The exact value significand * 2^exponent; significand 0 is zero.
struct BinaryValue {
  uint64_t significand = 0;
  int exponent = 0;
};

inline constexpr int kExtendedBits = 64;  // the x87 extended format
inline constexpr int kDoubleBits = 53;    // IEEE double

// a / b rounded to `bits` significant bits (1..64). 0 < b < 2^63.
BinaryValue RoundedQuotient(uint64_t a, uint64_t b, int bits);

// a * b rounded to `bits` significant bits (1..64).
BinaryValue RoundedProduct(uint64_t a, uint64_t b, int bits);

// The value rounded again to `bits` significant bits (a store to a narrower
// format: rounding twice, as the hardware does).
BinaryValue Rounded(BinaryValue value, int bits);

// The value scaled by 2^shift (exact).
inline BinaryValue Scaled(BinaryValue value, int shift) { return {value.significand, value.exponent + shift}; }

// The nearest integer, halves to the even neighbour. The value must be
// below 2^63.
int64_t RoundedToInteger(BinaryValue value);

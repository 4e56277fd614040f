// The numbers of the size line: a drive's total in sectors, bytes, MiB,
// GiB and TiB, and the Delta of the Real Size Check.
//
// Values are exact: the byte count of a signed 64-bit sector total and a
// 16-bit sector size takes up to 80 bits, and MiB/GiB/TiB are that count
// over 2^20, 2^30 and 2^40, whose decimal expansions are finite. Rendering
// keeps the 18 most significant decimal digits (round to nearest, ties to
// even; integer digits past them print as 0), then rounds to the field's
// decimals (a first dropped digit of 5 or more rounds the magnitude up)
// and right-aligns in the field width, widening the field rather than
// cutting the text. No floating point is used.
//
// The texts are written as characters into a buffer the caller provides,
// so that the program can hand them to the output in one piece.
#pragma once

#include <stdint.h>

constexpr uint8_t EXACT_LIMB_BITS = 16;
// Five 16-bit limbs: a 63-bit magnitude (64 bits for -2^63) times a
// 16-bit sector size fits in 80 bits.
constexpr uint8_t EXACT_LIMBS = 5;
// TiB: bytes / 2^40.
constexpr uint8_t MAX_FRACTION_BITS = 40;
// Digits kept before rounding to the field's decimals.
constexpr uint8_t SIGNIFICANT_DIGITS = 18;
// 2^80 - 1 has 25 decimal digits.
constexpr uint8_t MAX_INTEGER_DIGITS = 25;

// An exact binary fixed-point value: magnitude / 2^fraction_bits, with a
// minus sign when `negative` is set and the magnitude is not 0.
struct ExactBinary {
    bool negative;
    uint16_t limbs[EXACT_LIMBS];  // magnitude, least significant limb first
    uint8_t fraction_bits;        // 0 to MAX_FRACTION_BITS (more is taken as the maximum)
};

// The exact value of a signed 64-bit integer (fraction_bits 0).
ExactBinary exact_from_int64(int64_t value);
// The exact product of a signed 64-bit count and an unsigned 16-bit size.
ExactBinary exact_product(int64_t count, uint16_t size);

// The longest fixed-point text with `decimals` digits after the point,
// before padding: sign, integer digits, point and decimals (at most
// MAX_FRACTION_BITS, as they are written).
constexpr uint8_t fixed_point_length_max(uint8_t decimals) {
    const uint8_t written = decimals > MAX_FRACTION_BITS ? MAX_FRACTION_BITS : decimals;
    return static_cast<uint8_t>(1 + MAX_INTEGER_DIGITS + 1 + written);
}

// How a value is written: right-aligned with leading spaces in `width`
// (longer texts kept whole), with `decimals` digits after the point (0:
// no point), at most MAX_FRACTION_BITS (more is taken as the maximum).
struct FixedPointShape {
    uint8_t width;
    uint8_t decimals;
};

// Writes the fixed-point text of the value at `out` and returns the end of
// what it wrote: "-" for a negative value (also when it rounds to 0, as
// "-0.00"), the integer digits (a single 0 below 1), and for decimals > 0
// a point and exactly that many digits, aligned as `shape` says. `out`
// has room for the width and for fixed_point_length_max(decimals)
// characters.
char* put_fixed_point(char* out, const ExactBinary& value, const FixedPointShape& shape);

// The longest size line: five fields, each a space and a text with at
// most two decimals.
constexpr uint8_t SIZE_LINE_LENGTH_MAX = 5 * (1 + fixed_point_length_max(2));

// Writes the size line without CR LF at `out` (room for
// SIZE_LINE_LENGTH_MAX characters) and returns its end: total (width
// 15), bytes (18), MiB (15, 2 decimals), GiB (11, 1), TiB (8, 1), each
// field preceded by one space.
char* put_size_line(char* out, int64_t total, uint16_t sector_size);

// The longest Delta text.
constexpr uint8_t DELTA_LENGTH_MAX = fixed_point_length_max(0);

// Writes the Delta of the Real Size Check, found - reported, as width 1
// with no decimals ("2048", "-1") at `out` (room for DELTA_LENGTH_MAX
// characters) and returns its end.
char* put_delta(char* out, int64_t found, int64_t reported);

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
#pragma once

#include <stdint.h>

#include "common/text.h"

constexpr uint8_t EXACT_LIMB_BITS = 16;
// Five 16-bit limbs: a 63-bit magnitude (64 bits for -2^63) times a
// 16-bit sector size fits in 80 bits.
constexpr uint8_t EXACT_LIMBS = 5;
// TiB: bytes / 2^40.
constexpr uint8_t MAX_FRACTION_BITS = 40;
// Digits kept before rounding to the field's decimals.
constexpr uint8_t SIGNIFICANT_DIGITS = 18;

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
// The exact signed difference minuend - subtrahend (65 bits, never wraps).
ExactBinary exact_difference(int64_t minuend, int64_t subtrahend);

// Fixed-point text of the value: "-" for a negative value (also when it
// rounds to 0, as "-0.00"), the integer digits (a single 0 below 1), and
// for decimals > 0 a point and exactly that many digits; right-aligned
// with leading spaces in `width`, longer texts kept whole.
Text fixed_point_text(const ExactBinary& value, uint8_t width, uint8_t decimals);

// The size line without CR LF: total (width 15), bytes (18), MiB (15, 2
// decimals), GiB (11, 1), TiB (8, 1), each field preceded by one space.
Text size_line_text(int64_t total, uint16_t sector_size);

// The Delta of the Real Size Check, found - reported, as width 1 with no
// decimals: "2048", "-1".
Text delta_text(int64_t found, int64_t reported);

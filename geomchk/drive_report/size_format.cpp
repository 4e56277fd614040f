#include "geomchk/drive_report/size_format.h"

namespace {

constexpr uint32_t LIMB_MASK = 0xFFFFu;
constexpr uint8_t DECIMAL_BASE = 10;
// One step of the integer conversion divides by 10^4, so that the partial
// dividend (remainder < 10^4 shifted by 16 bits, plus a limb) stays below
// 2^32 and only 32-bit division is needed.
constexpr uint32_t DIGIT_GROUP_DIVISOR = 10000;
constexpr uint8_t DIGITS_PER_GROUP = 4;
// 2^80 - 1 has 25 decimal digits.
constexpr uint8_t MAX_INTEGER_DIGITS = 25;
// Digit 0 is a leading 0 that takes the carry of a rounding up.
constexpr uint8_t GUARD_DIGITS = 1;
constexpr uint8_t DIGIT_CAPACITY = GUARD_DIGITS + MAX_INTEGER_DIGITS + MAX_FRACTION_BITS;
constexpr uint8_t HALF_DIGIT = 5;

struct SizeField {
    uint8_t width;
    uint8_t decimals;
    uint8_t fraction_bits;  // the unit is 2^fraction_bits bytes
};

// The four fields derived from the byte count, in line order.
constexpr SizeField BYTE_FIELDS[] = {
    {18, 0, 0},   // bytes
    {15, 2, 20},  // MiB
    {11, 1, 30},  // GiB
    {8, 1, 40},   // TiB
};
constexpr uint8_t TOTAL_WIDTH = 15;
constexpr uint8_t DELTA_WIDTH = 1;

// The exact decimal expansion of a value, most significant digit first.
struct DecimalDigits {
    uint8_t digits[DIGIT_CAPACITY];  // each 0 to 9
    uint8_t integer_end;             // digits before this index are the integer part
    uint8_t count;                   // digits in use
};

ExactBinary zero_exact() {
    ExactBinary value;
    value.negative = false;
    for (uint16_t& limb : value.limbs) limb = 0;
    value.fraction_bits = 0;
    return value;
}

bool limbs_zero(const uint16_t (&limbs)[EXACT_LIMBS]) {
    for (uint16_t limb : limbs) {
        if (limb != 0) return false;
    }
    return true;
}

bool is_zero(const ExactBinary& value) { return limbs_zero(value.limbs); }

uint64_t magnitude_of(int64_t value) {
    const uint64_t bits = static_cast<uint64_t>(value);
    return value < 0 ? 0u - bits : bits;
}

void set_magnitude(ExactBinary& value, uint64_t magnitude) {
    for (uint16_t& limb : value.limbs) {
        limb = static_cast<uint16_t>(magnitude & LIMB_MASK);
        magnitude >>= EXACT_LIMB_BITS;
    }
}

// Bit `bit` and the next 15 of the magnitude, zeros past the top.
uint16_t limb_at_bit(const ExactBinary& value, uint16_t bit) {
    const uint16_t index = bit / EXACT_LIMB_BITS;
    const uint16_t shift = bit % EXACT_LIMB_BITS;
    if (index >= EXACT_LIMBS) return 0;
    uint32_t window = value.limbs[index];
    if (index + 1 < EXACT_LIMBS) window |= static_cast<uint32_t>(value.limbs[index + 1]) << EXACT_LIMB_BITS;
    return static_cast<uint16_t>((window >> shift) & LIMB_MASK);
}

// Divides the limbs by 10^4 in place and returns the remainder.
uint16_t divide_by_digit_group(uint16_t (&limbs)[EXACT_LIMBS]) {
    uint32_t remainder = 0;
    for (uint8_t i = EXACT_LIMBS; i > 0; --i) {
        const uint32_t dividend = (remainder << EXACT_LIMB_BITS) | limbs[i - 1];
        limbs[i - 1] = static_cast<uint16_t>(dividend / DIGIT_GROUP_DIVISOR);
        remainder = dividend % DIGIT_GROUP_DIVISOR;
    }
    return static_cast<uint16_t>(remainder);
}

// Writes the guard digit and the integer part (value >> fraction_bits).
void append_integer_digits(DecimalDigits& out, const ExactBinary& value, uint8_t fraction_bits) {
    uint16_t integer[EXACT_LIMBS];
    for (uint8_t i = 0; i < EXACT_LIMBS; ++i) {
        integer[i] = limb_at_bit(value, static_cast<uint16_t>(fraction_bits + i * EXACT_LIMB_BITS));
    }
    uint8_t reversed[MAX_INTEGER_DIGITS + DIGITS_PER_GROUP];
    uint8_t produced = 0;
    do {
        uint16_t group = divide_by_digit_group(integer);
        for (uint8_t k = 0; k < DIGITS_PER_GROUP; ++k) {
            reversed[produced++] = static_cast<uint8_t>(group % DECIMAL_BASE);
            group = static_cast<uint16_t>(group / DECIMAL_BASE);
        }
    } while (!limbs_zero(integer));
    out.count = 0;
    out.digits[out.count++] = 0;  // guard
    // A value below 2^80 has at most 25 digits, so the cut drops only
    // leading zeros of the last group; the zeros that stay are skipped
    // when printed.
    if (produced > MAX_INTEGER_DIGITS) produced = MAX_INTEGER_DIGITS;
    while (produced > 0) out.digits[out.count++] = reversed[--produced];
    out.integer_end = out.count;
}

// A binary fraction f / 2^n has exactly n decimal digits: each step
// multiplies by 10 and takes the bits that move above the point.
void append_fraction_digits(DecimalDigits& out, const ExactBinary& value, uint8_t fraction_bits) {
    uint64_t fraction = 0;
    for (uint8_t i = 0; i < EXACT_LIMBS - 1; ++i) {
        fraction |= static_cast<uint64_t>(value.limbs[i]) << (i * EXACT_LIMB_BITS);
    }
    const uint64_t fraction_mask = (static_cast<uint64_t>(1) << fraction_bits) - 1u;
    fraction &= fraction_mask;
    for (uint8_t i = 0; i < fraction_bits; ++i) {
        fraction *= DECIMAL_BASE;
        out.digits[out.count++] = static_cast<uint8_t>(fraction >> fraction_bits);
        fraction &= fraction_mask;
    }
}

// Adds 1 at `position`, carrying towards the guard digit.
void increment_at(DecimalDigits& d, uint8_t position) {
    while (d.digits[position] == DECIMAL_BASE - 1) {
        d.digits[position] = 0;
        --position;
    }
    ++d.digits[position];
}

// Keeps the SIGNIFICANT_DIGITS most significant digits, rounding to
// nearest with ties to even; the digits after them become 0.
void round_to_significant(DecimalDigits& d) {
    uint8_t first = 0;
    while (first < d.count && d.digits[first] == 0) ++first;
    if (d.count - first <= SIGNIFICANT_DIGITS) return;
    const uint8_t cut = static_cast<uint8_t>(first + SIGNIFICANT_DIGITS);
    bool beyond_half = false;
    for (uint8_t i = cut + 1; i < d.count; ++i) {
        if (d.digits[i] != 0) beyond_half = true;
    }
    const uint8_t dropped = d.digits[cut];
    const bool last_kept_odd = (d.digits[cut - 1] % 2) != 0;
    const bool round_up =
        dropped > HALF_DIGIT || (dropped == HALF_DIGIT && (beyond_half || last_kept_odd));
    // Clearing up to the capacity (not just the digits in use) keeps the
    // bound visible to the compiler.
    for (uint8_t i = cut; i < DIGIT_CAPACITY; ++i) d.digits[i] = 0;
    if (round_up) increment_at(d, static_cast<uint8_t>(cut - 1));
}

// Rounds to `decimals` digits after the point, halves away from zero, and
// drops the digits after them.
void round_to_decimals(DecimalDigits& d, uint8_t decimals) {
    const uint16_t first_dropped = d.integer_end + decimals;
    if (first_dropped >= d.count) return;
    if (d.digits[first_dropped] >= HALF_DIGIT) increment_at(d, static_cast<uint8_t>(first_dropped - 1));
    d.count = static_cast<uint8_t>(first_dropped);
}

Text digits_text(const DecimalDigits& d, bool negative, uint8_t decimals) {
    Text t = empty_text();
    if (negative) text_append_char(t, '-');
    uint8_t first = 0;
    while (first + 1 < d.integer_end && d.digits[first] == 0) ++first;
    for (uint8_t i = first; i < d.integer_end; ++i) text_append_char(t, static_cast<char>('0' + d.digits[i]));
    if (decimals == 0) return t;
    text_append_char(t, '.');
    for (uint16_t i = d.integer_end; i < d.integer_end + decimals; ++i) {
        text_append_char(t, static_cast<char>('0' + (i < d.count ? d.digits[i] : 0)));
    }
    return t;
}

Text right_aligned(const Text& body, uint8_t width) {
    Text t = empty_text();
    for (uint16_t pad = body.length; pad < width; ++pad) text_append_char(t, ' ');
    text_append(t, body);
    return t;
}

void append_field(Text& line, const ExactBinary& value, uint8_t width, uint8_t decimals) {
    text_append_char(line, ' ');
    text_append(line, fixed_point_text(value, width, decimals));
}

}  // namespace

ExactBinary exact_from_int64(int64_t value) {
    ExactBinary exact = zero_exact();
    exact.negative = value < 0;
    set_magnitude(exact, magnitude_of(value));
    return exact;
}

ExactBinary exact_product(int64_t count, uint16_t size) {
    ExactBinary exact = exact_from_int64(count);
    uint32_t carry = 0;
    for (uint16_t& limb : exact.limbs) {
        const uint32_t product = static_cast<uint32_t>(limb) * size + carry;
        limb = static_cast<uint16_t>(product & LIMB_MASK);
        carry = product >> EXACT_LIMB_BITS;
    }
    exact.negative = exact.negative && !is_zero(exact);
    return exact;
}

ExactBinary exact_difference(int64_t minuend, int64_t subtrahend) {
    ExactBinary exact = zero_exact();
    const uint64_t a = static_cast<uint64_t>(minuend);
    const uint64_t b = static_cast<uint64_t>(subtrahend);
    // The true difference lies in (-2^64, 2^64), so its magnitude is the
    // 64-bit difference taken in the right order.
    exact.negative = minuend < subtrahend;
    set_magnitude(exact, exact.negative ? b - a : a - b);
    return exact;
}

Text fixed_point_text(const ExactBinary& value, uint8_t width, uint8_t decimals) {
    const uint8_t fraction_bits = value.fraction_bits > MAX_FRACTION_BITS ? MAX_FRACTION_BITS : value.fraction_bits;
    DecimalDigits digits;
    append_integer_digits(digits, value, fraction_bits);
    append_fraction_digits(digits, value, fraction_bits);
    round_to_significant(digits);
    round_to_decimals(digits, decimals);
    const bool negative = value.negative && !is_zero(value);
    return right_aligned(digits_text(digits, negative, decimals), width);
}

Text size_line_text(int64_t total, uint16_t sector_size) {
    Text line = empty_text();
    append_field(line, exact_from_int64(total), TOTAL_WIDTH, 0);
    ExactBinary bytes = exact_product(total, sector_size);
    for (const SizeField& field : BYTE_FIELDS) {
        bytes.fraction_bits = field.fraction_bits;
        append_field(line, bytes, field.width, field.decimals);
    }
    return line;
}

Text delta_text(int64_t found, int64_t reported) {
    return fixed_point_text(exact_difference(found, reported), DELTA_WIDTH, 0);
}

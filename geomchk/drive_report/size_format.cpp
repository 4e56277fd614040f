#include "geomchk/drive_report/size_format.h"

namespace {

constexpr uint8_t DECIMAL_BASE = 10;
constexpr uint8_t HALF_DIGIT = 5;

// The decimal expansion of a value, most significant digit first: digit 0
// is a leading 0 that takes the carry of a rounding up, then the integer
// digits, then the fraction digits. A binary fraction f / 2^n has exactly
// n decimal digits; one more, always 0, is the first dropped digit when
// rounding to the most decimals.
constexpr uint8_t INTEGER_END = 1 + MAX_INTEGER_DIGITS;
constexpr uint8_t DIGIT_COUNT = INTEGER_END + MAX_FRACTION_BITS + 1;
using Digits = uint8_t[DIGIT_COUNT];

struct SizeField {
    FixedPointShape shape;
    uint8_t fraction_bits;  // the unit is 2^fraction_bits bytes
};

// The fields of the size line, in line order: the total, then the four
// derived from the byte count.
constexpr SizeField SIZE_FIELDS[] = {
    {{15, 0}, 0},   // sectors
    {{18, 0}, 0},   // bytes
    {{15, 2}, 20},  // MiB
    {{11, 1}, 30},  // GiB
    {{8, 1}, 40},   // TiB
};
constexpr FixedPointShape DELTA_SHAPE = {1, 0};

// SIZE_LINE_LENGTH_MAX and DELTA_LENGTH_MAX hold what the fields can take.
constexpr bool fits(const FixedPointShape& shape, uint8_t length_max) {
    return shape.width <= length_max && fixed_point_length_max(shape.decimals) <= length_max;
}
constexpr bool size_fields_fit() {
    uint16_t length = 0;
    for (const SizeField& field : SIZE_FIELDS) {
        if (!fits(field.shape, fixed_point_length_max(2))) return false;
        length += 1 + fixed_point_length_max(2);
    }
    return length <= SIZE_LINE_LENGTH_MAX;
}
static_assert(size_fields_fit(), "a size field can pass the size line's room");
static_assert(fits(DELTA_SHAPE, DELTA_LENGTH_MAX), "the Delta can pass its room");

void set_magnitude(ExactBinary& value, uint64_t magnitude) {
    value.limbs[0] = static_cast<uint16_t>(magnitude);
    value.limbs[1] = static_cast<uint16_t>(magnitude >> EXACT_LIMB_BITS);
    value.limbs[2] = static_cast<uint16_t>(magnitude >> (2 * EXACT_LIMB_BITS));
    value.limbs[3] = static_cast<uint16_t>(magnitude >> (3 * EXACT_LIMB_BITS));
    value.limbs[4] = 0;
    value.fraction_bits = 0;
}

// The exact decimal expansion of magnitude / 2^n into digits that are all
// 0, written as the whole number magnitude x 5^n (below 2^80 x 5^40, 53
// digits) that ends n digits after the point: the magnitude is doubled in
// bit by bit from the top, then multiplied by 5 n times.
void expand(Digits& digits, const ExactBinary& value) {
    const uint8_t fraction_bits = value.fraction_bits > MAX_FRACTION_BITS ? MAX_FRACTION_BITS : value.fraction_bits;
    uint8_t* const end = digits + INTEGER_END + fraction_bits;
    uint8_t* top = end;  // the digits before it are 0
    // One loop for both steps, so that the multiplication is written once.
    for (uint8_t step = EXACT_LIMBS * EXACT_LIMB_BITS + fraction_bits; step > 0;) {
        --step;
        uint8_t factor = HALF_DIGIT;
        uint8_t carry = 0;
        if (step >= fraction_bits) {
            const uint8_t bit = static_cast<uint8_t>(step - fraction_bits);
            factor = 2;
            carry = static_cast<uint8_t>((value.limbs[bit / EXACT_LIMB_BITS] >> (bit % EXACT_LIMB_BITS)) & 1);
        }
        // Multiplies the number by `factor` (at most 5) and adds `carry` (at
        // most 4), up to the last digit that is not 0 or takes a carry.
        uint8_t* digit = end;
        while (digit > top || carry != 0) {
            --digit;
            const uint8_t product = static_cast<uint8_t>(*digit * factor + carry);
            *digit = product % DECIMAL_BASE;
            carry = product / DECIMAL_BASE;
        }
        top = digit;
    }
}

// The first digit from `from` on that is not 0, or `limit`.
uint8_t* skip_zeros(uint8_t* from, const uint8_t* limit) {
    while (from < limit && *from == 0) ++from;
    return from;
}

// Rounds to the digits before `cut` and sets the digits from `cut` to
// `end` to 0. A first dropped digit above 5 rounds the magnitude up, and
// so does a 5 when `tie_breaker` or a later dropped digit is not 0: with
// 1, halves round up; with the lowest bit of the last kept digit, ties go
// to even. A carry stops at the leading 0 at the latest.
void round_at(uint8_t* cut, uint8_t* end, uint8_t tie_breaker) {
    const uint8_t dropped = *cut;
    *cut = 0;
    for (uint8_t* digit = cut; digit < end; ++digit) {
        tie_breaker |= *digit;
        *digit = 0;
    }
    if (dropped > HALF_DIGIT || (dropped == HALF_DIGIT && tie_breaker != 0)) {
        while (*--cut == DECIMAL_BASE - 1) *cut = 0;
        ++*cut;
    }
}

// The exact signed difference minuend - subtrahend (65 bits, never wraps).
ExactBinary exact_difference(int64_t minuend, int64_t subtrahend) {
    ExactBinary exact;
    const uint64_t a = static_cast<uint64_t>(minuend);
    const uint64_t b = static_cast<uint64_t>(subtrahend);
    // The true difference lies in (-2^64, 2^64), so its magnitude is the
    // 64-bit difference taken in the right order.
    exact.negative = minuend < subtrahend;
    set_magnitude(exact, exact.negative ? b - a : a - b);
    return exact;
}

}  // namespace

ExactBinary exact_from_int64(int64_t value) {
    ExactBinary exact;
    const uint64_t bits = static_cast<uint64_t>(value);
    exact.negative = value < 0;
    set_magnitude(exact, exact.negative ? 0u - bits : bits);
    return exact;
}

ExactBinary exact_product(int64_t count, uint16_t size) {
    ExactBinary exact = exact_from_int64(count);
    uint16_t carry = 0;
    uint16_t any = 0;
    for (uint16_t& limb : exact.limbs) {
        const uint32_t product = static_cast<uint32_t>(limb) * size + carry;
        limb = static_cast<uint16_t>(product);
        carry = static_cast<uint16_t>(product >> EXACT_LIMB_BITS);
        any |= limb;
    }
    exact.negative = exact.negative && any != 0;
    return exact;
}

char* put_fixed_point(char* out, const ExactBinary& value, const FixedPointShape& shape) {
    const uint8_t width = shape.width;
    const uint8_t decimals = shape.decimals > MAX_FRACTION_BITS ? MAX_FRACTION_BITS : shape.decimals;
    Digits digits = {};
    uint8_t* const integer_end = digits + INTEGER_END;
    uint8_t* const digits_end = digits + DIGIT_COUNT;
    expand(digits, value);
    uint8_t* const first = skip_zeros(digits, digits_end);
    const bool negative = value.negative && first < digits_end;
    // The SIGNIFICANT_DIGITS digits from the first that is not 0, when
    // there are digits past them.
    if (digits_end - first > SIGNIFICANT_DIGITS) {
        round_at(first + SIGNIFICANT_DIGITS, digits_end, first[SIGNIFICANT_DIGITS - 1] & 1);
    }
    uint8_t* const end = integer_end + decimals;
    round_at(end, digits_end, 1);
    // The integer part keeps at least its last digit. The leading 0 is
    // never needed as a digit (2^80 - 1 has 25 digits, and 18 of them
    // round to no more), so the minus sign
    // always finds a place before the first digit; it is stored as the
    // "digit" that prints as '-'.
    uint8_t* lead = skip_zeros(digits, integer_end - 1);
    if (negative) *--lead = static_cast<uint8_t>('-' - '0');
    const uint8_t length = static_cast<uint8_t>(end - lead + (decimals != 0));
    for (uint8_t pad = width > length ? width - length : 0; pad > 0; --pad) *out++ = ' ';
    for (const uint8_t* digit = lead; digit < end; ++digit) {
        if (digit == integer_end) *out++ = '.';
        *out++ = static_cast<char>('0' + *digit);
    }
    return out;
}

char* put_size_line(char* out, int64_t total, uint16_t sector_size) {
    uint16_t unit = 1;  // the total counts sectors, the other fields bytes
    for (const SizeField& field : SIZE_FIELDS) {
        ExactBinary value = exact_product(total, unit);
        value.fraction_bits = field.fraction_bits;
        *out++ = ' ';
        out = put_fixed_point(out, value, field.shape);
        unit = sector_size;
    }
    return out;
}

char* put_delta(char* out, int64_t found, int64_t reported) {
    return put_fixed_point(out, exact_difference(found, reported), DELTA_SHAPE);
}

/*
 * Sums, tests and slices raw bytes and flag words. A name lookup runs from yes_no_bit through
 * bit_field_name to bit_field, whose mask keeps the table index below 2^width. trim_field narrows
 * two pointers over its input before copying anything.
 */
#include "common/byte_checks.h"

#include "common/render.h"

const char* const no_yes_names[2] = {"No", "Yes"};

namespace {

constexpr uint8_t ALL_ZERO_BYTE = 0x00;
constexpr uint8_t ALL_ONES_BYTE = 0xFF;
constexpr uint32_t FULL_MASK = 0xFFFFFFFFu;
constexpr int32_t VALUE_BITS = 32;
constexpr uint32_t SHIFT_COUNT_MASK = 0x1F;

constexpr char NUL = '\0';
constexpr char TAB = '\t';
constexpr char SPACE = ' ';

bool is_padding(char c) { return c == NUL || c == TAB || c == SPACE; }

// Width 3 gives 8 - 1 = 7. Widths from 32 up are handled apart because shifting a 32-bit value by
// 32 is undefined.
uint32_t field_mask(int32_t width) {
    if (width <= 0) return 0;
    if (width >= VALUE_BITS) return FULL_MASK;
    return (1u << width) - 1u;
}

}  // namespace

uint8_t checksum8(const uint8_t* block, uint16_t size) {
    uint8_t sum = 0;
    for (uint16_t pos = size; pos > 0; --pos) sum = static_cast<uint8_t>(sum + block[pos - 1]);
    return sum;
}

bool is_filled_block(const uint8_t* block, int16_t size) {
    if (size <= 0) return false;
    bool all_zero = true;
    bool all_ones = true;
    for (int16_t pos = static_cast<int16_t>(size - 1); pos >= 0; --pos) {
        if (block[pos] != ALL_ZERO_BYTE) all_zero = false;
        if (block[pos] != ALL_ONES_BYTE) all_ones = false;
        // Each flag falls on its own, so the two bytes 00h FFh already count as data.
        if (!all_zero && !all_ones) return true;
    }
    return false;
}

uint32_t bit_field(uint32_t value, int32_t first_bit, int32_t width) {
    const uint32_t shift = static_cast<uint32_t>(first_bit) & SHIFT_COUNT_MASK;
    return (value >> shift) & field_mask(width);
}

Text bit_field_name(uint32_t value, int32_t first_bit, int32_t width, NameTable names) {
    if (names == nullptr) return empty_text();
    return cstr_text(names[bit_field(value, first_bit, width)]);
}

Text yes_no_bit(uint32_t value, int32_t bit) { return bit_field_name(value, bit, 1, no_yes_names); }

Text trim_field(const char* field, uint8_t n) {
    // An all-padding field brings end back to field here, so the second loop stops at once and the
    // text stays empty.
    const char* end = field + n;
    while (end != field && is_padding(end[-1])) --end;
    while (field != end && is_padding(*field)) ++field;
    Text t = empty_text();
    text_append_chars(t, field, static_cast<uint16_t>(end - field));
    return t;
}

#include "common/render.h"

namespace {

// Out of line: the DOS build would otherwise copy it into each of the
// many hex4/hex2/bin16/bin8 calls, which costs more than the call.
__attribute__((noinline)) Text fixed_digits(uint16_t value, uint8_t count, uint8_t bits_per_digit) {
    Text t;
    t.length = count;
    render_fixed(t.chars, value, count, bits_per_digit);
    return t;
}

// Most significant digit first: the higher digits before this one.
void append_unsigned(Text& t, uint32_t value) {
    const uint32_t higher = value / DECIMAL_BASE;
    const char digit = static_cast<char>('0' + value % DECIMAL_BASE);
    if (higher != 0) append_unsigned(t, higher);
    text_append_char(t, digit);
}

}  // namespace

// Binary reuses the hexadecimal table with one bit per digit: the table
// starts "01", so value AND 1 picks the right character.
void render_fixed(char* digits, uint16_t value, uint8_t count, uint8_t bits_per_digit) {
    const uint16_t mask = static_cast<uint16_t>((1u << bits_per_digit) - 1u);
    for (uint8_t pos = count; pos > 0; --pos) {
        digits[pos - 1] = hex_digits[value & mask];
        value = static_cast<uint16_t>(value >> bits_per_digit);
    }
}

Text hex4(uint16_t value) { return fixed_digits(value, 4, HEX_DIGIT_BITS); }

Text hex2(uint8_t value) { return fixed_digits(value, 2, HEX_DIGIT_BITS); }

Text bin16(uint16_t value) { return fixed_digits(value, 16, BINARY_DIGIT_BITS); }

Text bin8(uint8_t value) { return fixed_digits(value, 8, BINARY_DIGIT_BITS); }

Text dec_text(int32_t value) {
    Text t = empty_text();
    uint32_t magnitude = static_cast<uint32_t>(value);
    if (value < 0) {
        text_append_char(t, '-');
        // Two's complement negation in unsigned arithmetic, so that
        // -2147483648 gives 2147483648 without signed overflow.
        magnitude = 0u - magnitude;
    }
    append_unsigned(t, magnitude);
    return t;
}

Text udec_text(uint32_t value) {
    Text t = empty_text();
    append_unsigned(t, value);
    return t;
}

Text ptr_text(FarPtr pointer) {
    Text t;
    t.length = PTR_TEXT_LENGTH;
    render_fixed(t.chars, pointer.segment, 4, HEX_DIGIT_BITS);
    t.chars[4] = ':';
    render_fixed(t.chars + 5, pointer.offset, 4, HEX_DIGIT_BITS);
    return t;
}

Text cstr_text(const char* cstr) {
    if (cstr == nullptr) return empty_text();
    return text_from(cstr);
}

#include "common/render.h"

namespace {

constexpr uint8_t HEX_DIGIT_BITS = 4;
constexpr uint8_t DECIMAL_BASE = 10;
// 4294967295 has ten digits.
constexpr uint8_t MAX_UINT32_DIGITS = 10;

// Fills `count` characters from the last position to the first, taking
// `bits_per_char` bits of the value per character.
Text fixed_digits(uint16_t value, uint8_t count, uint8_t bits_per_char) {
    const uint16_t mask = static_cast<uint16_t>((1u << bits_per_char) - 1u);
    Text t = empty_text();
    t.length = count;
    for (uint8_t pos = count; pos > 0; --pos) {
        t.chars[pos - 1] = hex_digits[value & mask];
        value = static_cast<uint16_t>(value >> bits_per_char);
    }
    return t;
}

void append_unsigned(Text& t, uint32_t value) {
    char reversed[MAX_UINT32_DIGITS];
    uint8_t count = 0;
    do {
        reversed[count++] = static_cast<char>('0' + value % DECIMAL_BASE);
        value /= DECIMAL_BASE;
    } while (value != 0);
    while (count > 0) text_append_char(t, reversed[--count]);
}

}  // namespace

Text hex4(uint16_t value) { return fixed_digits(value, 4, HEX_DIGIT_BITS); }

Text hex2(uint8_t value) { return fixed_digits(value, 2, HEX_DIGIT_BITS); }

// bin16/bin8 reuse the hexadecimal fill with one bit per character: the
// digit table starts "01", so value AND 1 picks the right character.
Text bin16(uint16_t value) { return fixed_digits(value, 16, 1); }

Text bin8(uint8_t value) { return fixed_digits(value, 8, 1); }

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
    Text t = hex4(pointer.segment);
    text_append_char(t, ':');
    text_append(t, hex4(pointer.offset));
    return t;
}

Text cstr_text(const char* cstr) {
    if (cstr == nullptr) return empty_text();
    return text_from(cstr);
}

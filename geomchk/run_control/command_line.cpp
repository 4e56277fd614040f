#include "geomchk/run_control/command_line.h"

#include "platform/machine.h"

namespace {

constexpr uint16_t PSP_TAIL_LENGTH = 0x80;
constexpr uint16_t PSP_TAIL_TEXT = 0x81;
constexpr char WORD_SEPARATOR_MAX = ' ';  // 20h and every control character separate words
constexpr uint8_t DECIMAL_BASE = 10;
constexpr uint8_t HEX_BASE = 16;
constexpr uint32_t DECIMAL_POSITIVE_LIMIT = 2147483647u;  // one more is allowed after "-"
// The largest magnitudes that may take one more digit: past them a decimal
// value exceeds every limit and a hexadecimal one has more than 32 bits.
// Up to them magnitude * base + digit cannot overflow 32 bits.
constexpr uint32_t DECIMAL_BEFORE_DIGIT_MAX = (DECIMAL_POSITIVE_LIMIT + 1) / DECIMAL_BASE;
constexpr uint32_t HEX_BEFORE_DIGIT_MAX = 0x0FFFFFFFu;
constexpr uint8_t NOT_A_DIGIT = 0xFF;

// The value of a decimal or hexadecimal digit in either case, or
// NOT_A_DIGIT.
uint8_t digit_value(char c) {
    uint8_t decimal = static_cast<uint8_t>(c - '0');
    if (decimal <= 9) return decimal;
    uint8_t letter = static_cast<uint8_t>((c | ('a' - 'A')) - 'a');  // 'A'..'F' and 'a'..'f' to 0..5
    if (letter <= 'f' - 'a') return static_cast<uint8_t>(letter + 10);
    return NOT_A_DIGIT;
}

}  // namespace

void read_command_words(CommandWords& words) {
    FarPtr psp = make_far(psp_segment(), 0);
    uint8_t length = far_read8(far_offset(psp, PSP_TAIL_LENGTH));
    if (length > COMMAND_TAIL_MAX) length = COMMAND_TAIL_MAX;
    words.length = length;
    for (uint8_t i = 0; i < length; ++i) {
        char c = static_cast<char>(far_read8(far_offset(psp, static_cast<uint16_t>(PSP_TAIL_TEXT + i))));
        if (static_cast<uint8_t>(c) <= static_cast<uint8_t>(WORD_SEPARATOR_MAX)) c = '\0';
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        words.chars[i] = c;
    }
    words.chars[length] = '\0';
}

bool parse_number(const char* chars, uint32_t& value) {
    bool negative = false;
    if (*chars == '+' || *chars == '-') {
        negative = *chars == '-';
        ++chars;
    }
    const bool hex = *chars == '$';
    if (hex) ++chars;
    const uint8_t base = hex ? HEX_BASE : DECIMAL_BASE;
    if (*chars == '\0') return false;  // no digits at all
    uint32_t magnitude = 0;
    do {
        uint8_t digit = digit_value(*chars);
        if (digit >= base || magnitude > (hex ? HEX_BEFORE_DIGIT_MAX : DECIMAL_BEFORE_DIGIT_MAX)) return false;
        magnitude = magnitude * base + digit;
    } while (*++chars != '\0');
    if (!hex && magnitude > DECIMAL_POSITIVE_LIMIT + negative) return false;
    value = negative ? 0u - magnitude : magnitude;
    return true;
}

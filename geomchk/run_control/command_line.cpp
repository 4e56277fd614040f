#include "geomchk/run_control/command_line.h"

#include "platform/machine.h"

namespace {

constexpr uint16_t PSP_TAIL_LENGTH = 0x80;
constexpr uint16_t PSP_TAIL_TEXT = 0x81;
constexpr char WORD_SEPARATOR_MAX = ' ';  // 20h and every control character separate words
constexpr uint32_t DECIMAL_POSITIVE_LIMIT = 2147483647u;
constexpr uint32_t DECIMAL_NEGATIVE_LIMIT = 2147483648u;
constexpr uint32_t HEX_DIGIT_LIMIT = 0x0FFFFFFFu;  // above this one more digit overflows 32 bits

bool is_separator(char c) { return static_cast<uint8_t>(c) <= static_cast<uint8_t>(WORD_SEPARATOR_MAX); }

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

void split_arguments(Arguments& args, const char* tail, uint16_t length) {
    if (length > COMMAND_TAIL_MAX) length = COMMAND_TAIL_MAX;
    args.count = 0;
    for (uint16_t i = 0; i < length; ++i) args.tail[i] = tail[i];
    uint16_t i = 0;
    while (i < length) {
        while (i < length && is_separator(args.tail[i])) ++i;
        if (i == length) break;
        uint16_t start = i;
        while (i < length && !is_separator(args.tail[i])) ++i;
        if (args.count < MAX_ARGUMENTS) {
            args.start[args.count] = static_cast<uint8_t>(start);
            args.length[args.count] = static_cast<uint8_t>(i - start);
            ++args.count;
        }
    }
}

void read_arguments(Arguments& args) {
    FarPtr psp = make_far(psp_segment(), 0);
    uint16_t length = far_read8(far_offset(psp, PSP_TAIL_LENGTH));
    if (length > COMMAND_TAIL_MAX) length = COMMAND_TAIL_MAX;
    char tail[COMMAND_TAIL_MAX];
    for (uint16_t i = 0; i < length; ++i) {
        tail[i] = static_cast<char>(far_read8(far_offset(psp, static_cast<uint16_t>(PSP_TAIL_TEXT + i))));
    }
    split_arguments(args, tail, length);
}

Text argument_text(const Arguments& args, uint8_t index) {
    Text t = empty_text();
    text_append_chars(t, args.tail + args.start[index], args.length[index]);
    return t;
}

bool parse_number(const char* chars, uint16_t length, uint32_t& value) {
    uint16_t i = 0;
    bool negative = false;
    if (i < length && (chars[i] == '+' || chars[i] == '-')) {
        negative = chars[i] == '-';
        ++i;
    }
    bool hex = i < length && chars[i] == '$';
    if (hex) ++i;
    if (i == length) return false;  // no digits at all
    uint32_t magnitude = 0;
    for (; i < length; ++i) {
        if (hex) {
            int digit = hex_value(chars[i]);
            if (digit < 0 || magnitude > HEX_DIGIT_LIMIT) return false;
            magnitude = (magnitude << 4) | static_cast<uint32_t>(digit);
        } else {
            if (chars[i] < '0' || chars[i] > '9') return false;
            uint32_t digit = static_cast<uint32_t>(chars[i] - '0');
            // Past the negative limit no sign can make the value fit.
            if (magnitude > (DECIMAL_NEGATIVE_LIMIT - digit) / 10) return false;
            magnitude = magnitude * 10 + digit;
        }
    }
    if (!hex && magnitude > (negative ? DECIMAL_NEGATIVE_LIMIT : DECIMAL_POSITIVE_LIMIT)) return false;
    value = negative ? 0u - magnitude : magnitude;
    return true;
}

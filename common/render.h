// Number and text rendering in the fixed shapes the reports print:
// hexadecimal register and flag values, decimal counts, segment:offset
// pointers, bit patterns and the names of the constant name tables.
// Every function is pure and returns a new Text.
#pragma once

#include <stdint.h>

#include "common/text.h"
#include "platform/machine.h"

// Hexadecimal digit v (0 to 15) is character v of this text; upper case.
inline constexpr char hex_digits[] = "0123456789ABCDEF";
constexpr uint8_t HEX_DIGIT_BITS = 4;
constexpr uint8_t BINARY_DIGIT_BITS = 1;
constexpr uint8_t DECIMAL_BASE = 10;

// The digit writers behind the fixed renderings, also used by the text
// output to write numbers straight into its buffer.
// Exactly `count` characters into `digits`, `bits_per_digit` bits of the
// value each (4: hexadecimal, 1: binary), most significant first.
void render_fixed(char* digits, uint16_t value, uint8_t count, uint8_t bits_per_digit);
constexpr uint8_t PTR_TEXT_LENGTH = 9;  // "SSSS:OOOO"

// Exactly 4 hexadecimal digits, leading zeros kept ("000A").
Text hex4(uint16_t value);
// Exactly 2 hexadecimal digits, high nibble first ("0A").
Text hex2(uint8_t value);

// Signed decimal without padding; "-" before a negative value.
// -2147483648 is written in full.
Text dec_text(int32_t value);
// The unsigned reading of the 32 bits in decimal: 0 to 4294967295.
// A signed count passed here prints as its bit pattern read unsigned.
Text udec_text(uint32_t value);

// "SSSS:OOOO", segment first, 9 characters.
Text ptr_text(FarPtr pointer);

// Exactly 16 (or 8) characters '0'/'1', most significant bit first.
Text bin16(uint16_t value);
Text bin8(uint8_t value);

// The characters of a NUL-terminated string up to (not including) the NUL;
// a null pointer gives the empty text. Characters past the Text capacity
// are dropped.
Text cstr_text(const char* cstr);

// The DOS command tail split into words, and the number syntax of drive
// numbers and of the /R count.
#pragma once

#include <stdint.h>

#include "common/text.h"

constexpr uint16_t COMMAND_TAIL_MAX = 127;
constexpr uint8_t MAX_ARGUMENTS = 64;  // a 127-byte tail holds at most 64 words

// The words of the command tail: runs of characters above 20h. There is no
// quoting.
struct Arguments {
    char tail[COMMAND_TAIL_MAX];
    uint8_t count;
    uint8_t start[MAX_ARGUMENTS];
    uint8_t length[MAX_ARGUMENTS];
};

// Reads the command tail from the program segment prefix and splits it.
void read_arguments(Arguments& args);
// Splits `length` characters of `tail` (used by read_arguments and tests).
void split_arguments(Arguments& args, const char* tail, uint16_t length);
Text argument_text(const Arguments& args, uint8_t index);

// Reads `length` characters as a number: an optional "+" or "-", then
// decimal digits or "$" and hexadecimal digits, and nothing after them.
// A decimal value must lie in -2147483648..2147483647; a hexadecimal one
// may have at most 32 significant bits. "-" negates in two's complement.
// Returns false for a bad number; `value` then is unchanged.
bool parse_number(const char* chars, uint16_t length, uint32_t& value);

// The DOS command tail as words, and the number syntax of drive numbers and
// of the /R count.
#pragma once

#include <stdint.h>

constexpr uint8_t COMMAND_TAIL_MAX = 127;

// The command tail read for parsing: its letters a to z upper-cased and
// every character of 20h or less (blank, tab, control characters: the word
// separators) turned into NUL, so that each word is a NUL-terminated string
// that starts at chars[0] or just after a NUL. There is no quoting.
// chars[length] is NUL too.
struct CommandWords {
    uint8_t length;
    char chars[COMMAND_TAIL_MAX + 1];
};

// Reads the command tail from the program segment prefix.
void read_command_words(CommandWords& words);

// Reads the NUL-terminated `chars` as a number: an optional "+" or "-",
// then decimal digits or "$" and hexadecimal digits (either case), and
// nothing after them. A decimal value must lie in -2147483648..2147483647;
// a hexadecimal one may have at most 32 significant bits. "-" negates in
// two's complement. Returns false for a bad number; `value` then is
// unchanged.
bool parse_number(const char* chars, uint32_t& value);

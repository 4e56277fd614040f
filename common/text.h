// Text: the one string type of both programs, at most 127 characters with
// an explicit length (a NUL inside a text is an ordinary character).
// Appending past 127 characters drops the excess.
//
// 127 holds every text the programs build: each is one report or trace
// line or a part of one (the longest field, the ATA model number, has 40
// characters), and every line is under 80. A Text is 128 bytes, so that
// most stack frames that hold one stay within the one-byte displacements
// of the 16-bit program.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint16_t TEXT_CAPACITY = 127;

struct Text {
    uint8_t length;
    char chars[TEXT_CAPACITY];
};

// An empty text.
inline Text empty_text() {
    Text t;
    t.length = 0;
    return t;
}

void text_append_char(Text& t, char c);
void text_append(Text& t, const char* cstr);
void text_append(Text& t, const Text& tail);
void text_append_chars(Text& t, const char* chars, uint16_t count);

// The characters of a NUL-terminated constant.
Text text_from(const char* cstr);

// Compares a text with a NUL-terminated constant.
bool text_equals(const Text& t, const char* cstr);

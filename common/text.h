// Text: the one string type of both programs, at most 255 characters with
// an explicit length (a NUL inside a text is an ordinary character).
// Appending past 255 characters drops the excess.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint16_t TEXT_CAPACITY = 255;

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

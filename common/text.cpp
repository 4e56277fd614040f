/*
 * Builds and compares bounded texts; every append ends in text_append_char, whose length check
 * drops the excess silently.
 */
#include "common/text.h"

void text_append_char(Text& t, char c) {
    if (t.length < TEXT_CAPACITY) {
        t.chars[t.length] = c;
        ++t.length;
    }
}

void text_append_chars(Text& t, const char* chars, uint16_t count) {
    for (const char* const end = chars + count; chars != end;) text_append_char(t, *chars++);
}

void text_append(Text& t, const char* cstr) {
    while (*cstr != '\0') text_append_char(t, *cstr++);
}

void text_append(Text& t, const Text& tail) { text_append_chars(t, tail.chars, tail.length); }

Text text_from(const char* cstr) {
    Text t = empty_text();
    text_append(t, cstr);
    return t;
}

bool text_equals(const Text& t, const char* cstr) {
    uint16_t i = 0;
    for (; i < t.length; ++i) {
        // The NUL test keeps a shorter constant from being read past its end, even where the text
        // itself holds a NUL.
        if (cstr[i] == '\0' || cstr[i] != t.chars[i]) return false;
    }
    return cstr[i] == '\0';
}

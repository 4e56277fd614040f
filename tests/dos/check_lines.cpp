/*
 * Formats the result of each check as a line of text, writes it to standard output and keeps the
 * tally. The other report overloads and check_word all end in the report that takes two Texts,
 * which alone changes the counters. report_summary only reads them, so it belongs after the last
 * check.
 */
#include "tests/dos/check_lines.h"

namespace {
// Both start at zero as static data and are never reset.
uint16_t passed;
uint16_t failed;
}  // namespace

RegisterBlock dos_block(uint16_t ax) {
    RegisterBlock r;
    clear_registers(r);
    r.ax = ax;
    r.flags = preset_flags();
    return r;
}

void write_out(const Text& t) {
    RegisterBlock r = dos_block(0x4000);
    r.bx = 1;
    r.cx = t.length;
    FarPtr p = far_address(const_cast<char*>(t.chars), t.length);
    r.ds = p.segment;
    r.dx = p.offset;
    call_interrupt(0x21, r);
}

void append_hex(Text& t, uint32_t value, int digits) {
    // Goes from the highest digit down; with 4 digits the shifts are 12, 8, 4 and 0, and higher
    // bits are dropped.
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        text_append_char(t, "0123456789ABCDEF"[(value >> shift) & 0xF]);
    }
}

void append_decimal(Text& t, uint16_t value) {
    // Enough for 65535, the largest value.
    char digits[5];
    int n = 0;
    // Runs at least once so that 0 prints as "0". 305 is stored as 5, 0, 3 and then read
    // backwards.
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value = static_cast<uint16_t>(value / 10);
    } while (value != 0);
    while (n > 0) {
        text_append_char(t, digits[--n]);
    }
}

void report(bool ok, const Text& name, const Text& detail) {
    Text line = empty_text();
    text_append(line, ok ? "PASS " : "FAIL ");
    text_append(line, name);
    // The detail is dropped on a pass, so callers may build it without testing first.
    if (!ok && detail.length != 0) {
        text_append(line, ": ");
        text_append(line, detail);
    }
    text_append(line, "\r\n");
    write_out(line);
    if (ok) {
        ++passed;
    } else {
        ++failed;
    }
}

void report(bool ok, const char* name, const Text& detail) { report(ok, text_from(name), detail); }
void report(bool ok, const char* name) { report(ok, text_from(name), empty_text()); }

Text got_want(uint32_t got, uint32_t want, int digits) {
    Text t = text_from("got ");
    append_hex(t, got, digits);
    text_append(t, " want ");
    append_hex(t, want, digits);
    return t;
}

void check_word(const char* name, uint16_t got, uint16_t want) { report(got == want, name, got_want(got, want, 4)); }

bool report_summary(const char* program) {
    Text line = text_from(program);
    text_append(line, ": ");
    append_decimal(line, passed);
    text_append(line, " passed, ");
    append_decimal(line, failed);
    text_append(line, " failed\r\n");
    write_out(line);
    return failed == 0;
}

// Result lines of the DOS test programs (SEAMTEST, GLUETEST): one
// "PASS name" or "FAIL name: detail" line per check, straight to standard
// output through INT 21h AH=40h, and a closing "NAME: n passed, m failed".
#pragma once

#include <stdint.h>

#include "common/text.h"
#include "platform/machine.h"

// A zero-filled block with AX and the preset flags (carry set).
RegisterBlock dos_block(uint16_t ax);

void write_out(const Text& t);
void append_hex(Text& t, uint32_t value, int digits);
void append_decimal(Text& t, uint16_t value);

void report(bool ok, const Text& name, const Text& detail);
void report(bool ok, const char* name, const Text& detail);
void report(bool ok, const char* name);

// "got XXXX want YYYY"
Text got_want(uint32_t got, uint32_t want, int digits);
void check_word(const char* name, uint16_t got, uint16_t want);

// Writes the closing line; true when no check failed.
bool report_summary(const char* program);

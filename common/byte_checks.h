// Checks and names for raw data the BIOS hands back: 8-bit checksums of
// BIOS tables, the "real data, not just 00h/FFh fill" test for IDENTIFY
// data, bit fields of flag words with their names, and fixed-width
// character fields (host bus, interface type, model, serial) as trimmed
// text. All of them only read their input.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "common/text.h"
#include "platform/machine.h"

// A constant table of NUL-terminated names: entry k names field value k.
// A table for a field of width w has 2^w entries; nullptr means no table.
using NameTable = const char* const*;

// Entry 0 "No", entry 1 "Yes".
extern const char* const no_yes_names[2];

// 8-bit sum of the block, modulo 256; 0 for an empty block. A BIOS table
// whose checksum byte was chosen to make the total 0 gives 0.
uint8_t checksum8(const uint8_t* block, uint16_t size);

// The same sum over a block read in place in real-mode memory. The offset
// wraps within the segment, as it does for the processor.
uint8_t checksum8_far(FarPtr block, uint16_t size);

// True when the block holds at least one byte other than 00h and at least
// one byte other than FFh; false for a size of 0 or less.
bool is_filled_block(const uint8_t* block, int16_t size);

// The field of `width` bits starting at bit first_bit (only its low five
// bits count). A width of 0 or less gives 0; 32 or more takes every bit
// above first_bit.
uint32_t bit_field(uint32_t value, int32_t first_bit, int32_t width);

// The name of the field value in `names`; the empty text without a table.
// The table must have an entry for every value the width allows.
Text bit_field_name(uint32_t value, int32_t first_bit, int32_t width, NameTable names);

// "Yes" when the bit is set, "No" when it is clear.
Text yes_no_bit(uint32_t value, int32_t bit);

// Exactly n bytes of the field (a NUL does not end it), with NUL, TAB and
// space removed from both ends; such characters between others stay.
Text trim_field(const char* field, uint8_t n);

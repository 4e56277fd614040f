// The LBA-0 read test: one multi-sector read into the DOS buffer, and the
// list of sectors that the handler reported as read but left untouched.
#pragma once

#include <stdint.h>

#include "platform/machine.h"

// Stores 512 values of random_below(256) into bytes 0 to 511 of `sector`.
void fill_pattern(FarPtr sector);
// Draws 512 values of random_below(256), always all of them, and compares
// them with bytes 0 to 511 of `sector`: true when any byte differs.
bool pattern_differs(FarPtr sector);

// Reads settings.read_count sectors from LBA 0 of `drive` into
// settings.read_buffer and reports the outcome on one line.
void lba0_read_test(uint8_t drive);

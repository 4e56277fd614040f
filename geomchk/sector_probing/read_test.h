// The LBA-0 read test: one multi-sector read into the DOS buffer, and the
// list of sectors that the handler reported as read but left untouched.
#pragma once

#include <stdint.h>

#include "platform/machine.h"

// Sector i of the read-test buffer: 512 x i bytes on, reached by moving
// the segment 32 x i paragraphs with the offset unchanged, so a buffer of
// more than 64 KiB is walked without the offset wrapping. Where the segment
// would pass FFFFh (a buffer that reaches into the HMA) the sector is
// reached from segment FFFFh instead, so that it never wraps to the bottom
// of memory.
FarPtr read_buffer_sector(FarPtr buffer, uint16_t index);

// Stores 512 values of random_below(256) into bytes 0 to 511 of `sector`.
void fill_pattern(FarPtr sector);
// Draws 512 values of random_below(256), always all of them, and compares
// them with bytes 0 to 511 of `sector`: true when any byte differs.
bool pattern_differs(FarPtr sector);

// Reads settings.read_count sectors from LBA 0 of `drive` into
// settings.read_buffer and reports the outcome on one line.
void lba0_read_test(uint8_t drive);

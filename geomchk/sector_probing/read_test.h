// The LBA-0 read test: one multi-sector read into the DOS buffer, and the
// list of sectors that the handler reported as read but left untouched.
#pragma once

#include <stdint.h>

void lba0_read_test(uint8_t drive);

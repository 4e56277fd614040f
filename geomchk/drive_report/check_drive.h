// The check of one BIOS drive and its report.
#pragma once

#include <stdint.h>

// Runs every check for `drive` and prints its report. `strict` is true for
// drives that come from the BIOS's own drive count and false for drive
// numbers named on the command line. Always returns.
void check_drive(uint8_t drive, bool strict);

// The drive number in decimal and in hexadecimal, "128 (80h)", into the
// current write statement.
void out_drive_number(uint8_t drive);

// The trace line of the drive count an AH=08h call returned.
void trace_drive_count(uint8_t count);

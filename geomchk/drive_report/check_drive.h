// The check of one BIOS drive and its report.
#pragma once

#include <stdint.h>

// Runs every check for `drive` and prints its report. `strict` is true for
// drives that come from the BIOS's own drive count and false for drive
// numbers named on the command line. Always returns.
void check_drive(uint8_t drive, bool strict);

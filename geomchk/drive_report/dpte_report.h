// The Device Parameter Table Extension (DPTE) block of the report: the
// 16-byte table the BIOS keeps for an ATA drive, read in place at the
// address that INT 13h AH=48h returned in ext_info.DPTE.
#pragma once

#include "common/byte_checks.h"

// Bit 4 of the device register: 0 "Master", 1 "Slave".
extern const char* const device_names[2];
// Bits 9-10 of the DPTE option flags: the CHS translation type.
extern const char* const chs_translation_names[4];

// Writes the DPTE block. The caller has checked that ext_info.DPTE points
// at a table (neither 0000:0000 nor FFFF:FFFF) whose checksum is 0.
void report_dpte();

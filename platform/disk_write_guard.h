// The programs only read. call_interrupt refuses, without issuing them, the
// BIOS and DOS functions that write to a disk or format it, so that no
// mistake in a register image can ever turn a probe into a write:
//   INT 13h (and INT 40h, where the BIOS moves the diskette handler when a
//   fixed-disk BIOS takes over INT 13h): AH = 03h write sectors, 05h format
//   track, 06h format track and set bad sectors, 07h format drive, 0Bh
//   write long, 0Fh write sector buffer, 1Ah low-level format (ESDI),
//   43h extended write;
//   INT 26h: DOS absolute disk write.
// A refused call comes back as a BIOS answers a function it does not know:
// carry set, AH = 01h (invalid function), everything else unchanged.
#pragma once

#include <stdint.h>

#include "platform/machine.h"
#include "platform/service_numbers.h"

inline bool is_disk_write_or_format(uint8_t number, const RegisterBlock& regs) {
    if (number == INT_DOS_ABSOLUTE_WRITE) {
        return true;
    }
    if (number != INT_BIOS_DISK && number != INT_DISKETTE_MOVED) {
        return false;
    }
    switch (high_byte(regs.ax)) {
        case DISK_WRITE_SECTORS:
        case DISK_FORMAT_TRACK:
        case DISK_FORMAT_TRACK_BAD:
        case DISK_FORMAT_DRIVE:
        case DISK_WRITE_LONG:
        case DISK_WRITE_SECTOR_BUFFER:
        case DISK_LOW_LEVEL_FORMAT:
        case DISK_EXT_WRITE:
            return true;
        default:
            return false;
    }
}

inline void refuse_interrupt(RegisterBlock& regs) {
    set_high_byte(regs.ax, 0x01);
    regs.flags = static_cast<uint16_t>(regs.flags | FLAG_CARRY);
}

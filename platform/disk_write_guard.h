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

inline bool is_disk_write_or_format(uint8_t number, const RegisterBlock& regs) {
    if (number == 0x26) {
        return true;
    }
    if (number != 0x13 && number != 0x40) {
        return false;
    }
    switch (high_byte(regs.ax)) {
        case 0x03: case 0x05: case 0x06: case 0x07: case 0x0B: case 0x0F: case 0x1A: case 0x43:
            return true;
        default:
            return false;
    }
}

inline void refuse_interrupt(RegisterBlock& regs) {
    set_high_byte(regs.ax, 0x01);
    regs.flags = static_cast<uint16_t>(regs.flags | FLAG_CARRY);
}

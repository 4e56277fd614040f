// The one way the programs call a BIOS or DOS service, after the boot
// code of Linux: start from a block with every register image 0 and AH =
// the function, fill in the inputs, then one call that presets the flags
// image with carry set (a handler that never touches carry reports
// failure) and issues the interrupt through the seam:
//
//     RegisterBlock regs = service_request(DOS_ALLOCATE);
//     regs.bx = paragraphs;
//     service_call(INT_DOS, regs);
//     if (carry_set(regs)) ...
//
// GEOMCHK's INT 13h calls go through bios_disk_call
// (geomchk/bios_disk/transfer_guard.h), which adds its checks after the
// call.
#pragma once

#include <stdint.h>

#include "platform/machine.h"
#include "platform/service_numbers.h"

// Every register image 0, AH = function.
RegisterBlock service_request(uint8_t function);

// Presets the flags image (carry set) and issues INT `number` with the
// block.
void service_call(uint8_t number, RegisterBlock& regs);

// The status convention of the BIOS disk functions: carry clear and AH = 0.
inline bool status_ok(const RegisterBlock& regs) { return !carry_set(regs) && high_byte(regs.ax) == 0; }

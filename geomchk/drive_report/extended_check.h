// The INT 13h extensions part of a drive check: presence (AH=41h), the
// extended drive parameters (AH=48h) into ext_info, the information flags,
// the size report, and the validated DPTE and device path blocks.
#pragma once

#include <stdint.h>

#include "platform/machine.h"

// Runs the extended services check for `drive` on the drive check's
// register block, which the caller cleared; only the registers of each
// call are set, the rest pass on as the previous call returned them.
// Sets ext_in_use when the parameters call succeeded; otherwise ext_in_use
// stays false and the standard-parameters check has to follow.
void extended_services_check(uint8_t drive, RegisterBlock& regs);

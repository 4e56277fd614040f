/*
 * Zeroes the register images and flags a service request starts from.
 */
#include "platform/machine.h"

void clear_registers(RegisterBlock& regs) {
    regs.ax = regs.bx = regs.cx = regs.dx = 0;
    regs.bp = regs.si = regs.di = 0;
    regs.ds = regs.es = 0;
    regs.flags = 0;
}

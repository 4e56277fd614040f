#include "platform/service_call.h"

// Out of line: a dozen call sites share one clear and one store of AH.
__attribute__((noinline)) RegisterBlock service_request(uint8_t function) {
    RegisterBlock regs;
    clear_registers(regs);
    regs.ax = static_cast<uint16_t>(function << 8);
    return regs;
}

void service_call(uint8_t number, RegisterBlock& regs) {
    regs.flags = preset_flags();
    call_interrupt(number, regs);
}

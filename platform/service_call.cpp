#include "platform/service_call.h"

RegisterBlock service_request(uint8_t function) {
    RegisterBlock regs;
    clear_registers(regs);
    set_high_byte(regs.ax, function);
    return regs;
}

void service_call(uint8_t number, RegisterBlock& regs) {
    regs.flags = preset_flags();
    call_interrupt(number, regs);
}

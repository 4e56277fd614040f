#include "geomchk/sector_probing/random.h"

#include "platform/machine.h"

uint32_t random_seed = 0;

namespace {
constexpr uint8_t DOS_GET_TIME = 0x2C;
}

void seed_random() {
    RegisterBlock regs;
    clear_registers(regs);
    set_high_byte(regs.ax, DOS_GET_TIME);
    regs.flags = preset_flags();
    call_interrupt(0x21, regs);
    random_seed = static_cast<uint32_t>(regs.cx) | (static_cast<uint32_t>(regs.dx) << 16);
}

#include "geomchk/sector_probing/random.h"

#include "platform/service_call.h"

uint32_t random_seed = 0;

void seed_random() {
    RegisterBlock regs = service_request(DOS_GET_TIME);
    service_call(INT_DOS, regs);
    random_seed = static_cast<uint32_t>(regs.cx) | (static_cast<uint32_t>(regs.dx) << 16);
}

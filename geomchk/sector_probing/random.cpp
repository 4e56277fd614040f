#include "geomchk/sector_probing/random.h"

#include "platform/service_call.h"

uint32_t random_seed = 0;

void seed_random() {
    RegisterBlock regs = service_request(DOS_GET_TIME);
    service_call(INT_DOS, regs);
    random_seed = static_cast<uint32_t>(regs.cx) | (static_cast<uint32_t>(regs.dx) << 16);
}

// random_byte makes the step; its byte, the top 8 bits of the state, is
// the value for n = 256. Any other n takes one 32 x 32 -> 64-bit multiply
// and no division.
uint32_t random_below(uint32_t n) {
    uint32_t state = random_seed;
    const uint8_t top_byte = random_byte(state);
    random_seed = state;
    if (n == 256) return top_byte;
    return static_cast<uint32_t>((static_cast<uint64_t>(state) * n) >> 32);
}

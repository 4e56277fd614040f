// The run's pseudo-random generator: a 32-bit linear congruential step
// (state x 1664525 + 1, modulo 2^32; the multiplier is 4k + 1 and the
// increment odd, so the period is the full 2^32). Its whole state is
// random_seed: saving it and restoring it later replays the same values.
#pragma once

#include <stdint.h>

constexpr uint32_t RANDOM_MULTIPLIER = 1664525u;  // 4 x 416131 + 1
constexpr uint32_t RANDOM_INCREMENT = 1u;

extern uint32_t random_seed;

// Seeds the state from the DOS time of day (INT 21h AH=2Ch): the
// hours:minutes word (CX) is the low half, seconds:hundredths (DX) the high
// half.
void seed_random();

// Steps the state, then returns floor(state x n / 2^32): a value from 0 to
// n - 1 (0 for n = 0).
uint32_t random_below(uint32_t n);

// random_below(256) of a local copy of the state, for loops that draw a
// value per byte: keeping the state in a register between the bytes is
// what keeps the cost at a few instructions per byte. Store the copy back
// into random_seed when the loop is done. Always inlined: a call per byte
// would move the state through memory and double the cost.
__attribute__((always_inline)) inline uint8_t random_byte(uint32_t& state) {
    state = state * RANDOM_MULTIPLIER + RANDOM_INCREMENT;
    return static_cast<uint8_t>(state >> 24);
}

// The little runtime that g++ expects from a freestanding DOS program:
// memory block functions (platform/byte_blocks.h) and 64-bit division (the
// 32-bit libgcc is protected-mode code and cannot be linked). The work is
// done here, in C++ that builds on the host as well, so that the host
// tests can hold it against the native operators; runtime.cpp gives it the
// names g++ calls (memcpy, __udivdi3, ...).
//
// Everything here uses only 32-bit division and 64-bit shifts, adds and
// compares, which g++ -m16 -march=i386 emits inline.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "platform/byte_blocks.h"

namespace dos_runtime {

// Leading zero bits; 32 or 64 for 0.
inline int leading_zeros32(uint32_t x) {
    if (x == 0) {
        return 32;
    }
    int n = 0;
    if ((x & 0xFFFF0000u) == 0) { n += 16; x <<= 16; }
    if ((x & 0xFF000000u) == 0) { n += 8; x <<= 8; }
    if ((x & 0xF0000000u) == 0) { n += 4; x <<= 4; }
    if ((x & 0xC0000000u) == 0) { n += 2; x <<= 2; }
    if ((x & 0x80000000u) == 0) { n += 1; }
    return n;
}

inline int leading_zeros64(uint64_t x) {
    uint32_t high = static_cast<uint32_t>(x >> 32);
    return high != 0 ? leading_zeros32(high) : 32 + leading_zeros32(static_cast<uint32_t>(x));
}

// Trailing zero bits; 64 for 0.
inline int trailing_zeros64(uint64_t x) {
    if (x == 0) {
        return 64;
    }
    int n = 0;
    while ((x & 1) == 0) {
        x >>= 1;
        ++n;
    }
    return n;
}

inline int population_count64(uint64_t x) {
    int n = 0;
    while (x != 0) {
        x &= x - 1;
        ++n;
    }
    return n;
}

// Quotient of n / d, the remainder into *remainder when it is given.
// d must not be 0: as with the processor's DIV, that raises the divide
// error (INT 0), through a 32-bit division by zero.
inline uint64_t unsigned_divmod64(uint64_t n, uint64_t d, uint64_t* remainder) {
    uint64_t quotient;
    if ((n >> 32) == 0 && (d >> 32) == 0) {
        // Both fit in 32 bits: one native division (d == 0 faults here).
        uint32_t n32 = static_cast<uint32_t>(n);
        uint32_t d32 = static_cast<uint32_t>(d);
        quotient = n32 / d32;
        n = n32 % d32;
    } else if ((d >> 16) == 0) {
        // Divisor below 65536 (0 included): long division in four 16-bit
        // digits; each partial dividend (remainder << 16 | digit) fits 32 bits.
        uint32_t d32 = static_cast<uint32_t>(d);
        uint32_t rest = 0;
        quotient = 0;
        for (int shift = 48; shift >= 0; shift -= 16) {
            uint32_t part = (rest << 16) | static_cast<uint32_t>((n >> shift) & 0xFFFF);
            quotient = (quotient << 16) | (part / d32);
            rest = part % d32;
        }
        n = rest;
    } else {
        // Shift and subtract, starting with d lined up under n's top bit.
        quotient = 0;
        if (n >= d) {
            int shift = leading_zeros64(d) - leading_zeros64(n);
            d <<= shift;
            for (int i = 0; i <= shift; ++i) {
                quotient <<= 1;
                if (n >= d) {
                    n -= d;
                    quotient |= 1;
                }
                d >>= 1;
            }
        }
    }
    if (remainder != nullptr) {
        *remainder = n;
    }
    return quotient;
}

// Truncating division as C++ defines it: the quotient rounds toward zero,
// the remainder takes the dividend's sign. INT64_MIN / -1 does not fit
// (undefined in C++); it gives INT64_MIN with remainder 0.
inline int64_t signed_divmod64(int64_t n, int64_t d, int64_t* remainder) {
    bool negative_n = n < 0;
    bool negative_d = d < 0;
    uint64_t un = negative_n ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
    uint64_t ud = negative_d ? 0 - static_cast<uint64_t>(d) : static_cast<uint64_t>(d);
    uint64_t ur;
    uint64_t uq = unsigned_divmod64(un, ud, &ur);
    if (negative_n != negative_d) {
        uq = 0 - uq;
    }
    if (negative_n) {
        ur = 0 - ur;
    }
    if (remainder != nullptr) {
        *remainder = static_cast<int64_t>(ur);
    }
    return static_cast<int64_t>(uq);
}

}  // namespace dos_runtime

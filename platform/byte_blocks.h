// Byte blocks of the program's own memory: copy, move, fill, compare and
// "all bytes equal to". Both sides of the seam and the programs share
// them: the DOS runtime gives them the names g++ calls (memcpy, memset,
// ...), and GEOMCHK arms and checks its guard bytes and compares its probe
// sectors with them, where one string instruction per block keeps the
// search's cost per sector low.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace byte_blocks {

// On x86 the block functions are single string instructions (a 386 moves
// and compares fastest so). In the 16-bit program they use SI, DI and CX,
// and rely on ES = DS and DF = 0, which start-up and the interrupt call
// keep. Elsewhere they are plain byte loops.
#if defined(__i386__) || defined(__x86_64__)
#define BYTE_BLOCKS_STRING_OPS 1
#endif

inline void* copy_bytes(void* destination, const void* source, size_t count) {
#ifdef BYTE_BLOCKS_STRING_OPS
    void* d = destination;
    __asm__ volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(count) : : "memory");
#else
    uint8_t* d = static_cast<uint8_t*>(destination);
    const uint8_t* s = static_cast<const uint8_t*>(source);
    for (size_t i = 0; i < count; ++i) {
        d[i] = s[i];
    }
#endif
    return destination;
}

// Overlapping blocks are copied as if through a temporary.
inline void* move_bytes(void* destination, const void* source, size_t count) {
    uint8_t* d = static_cast<uint8_t*>(destination);
    const uint8_t* s = static_cast<const uint8_t*>(source);
    if (reinterpret_cast<uintptr_t>(d) <= reinterpret_cast<uintptr_t>(s)) {
        for (size_t i = 0; i < count; ++i) {
            d[i] = s[i];
        }
    } else {
        for (size_t i = count; i > 0; --i) {
            d[i - 1] = s[i - 1];
        }
    }
    return destination;
}

inline void* fill_bytes(void* destination, int value, size_t count) {
#ifdef BYTE_BLOCKS_STRING_OPS
    void* d = destination;
    __asm__ volatile("rep stosb" : "+D"(d), "+c"(count) : "a"(value) : "memory");
#else
    uint8_t* d = static_cast<uint8_t*>(destination);
    for (size_t i = 0; i < count; ++i) {
        d[i] = static_cast<uint8_t>(value);
    }
#endif
    return destination;
}

// <0, 0 or >0 as the first differing byte (unsigned) is smaller or larger.
inline int compare_bytes(const void* a, const void* b, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(a);
    const uint8_t* q = static_cast<const uint8_t*>(b);
#ifdef BYTE_BLOCKS_STRING_OPS
    if (count == 0) {
        return 0;
    }
    bool differ;
    __asm__ volatile("repe cmpsb" : "+S"(p), "+D"(q), "+c"(count), "=@ccne"(differ) : : "memory");
    if (!differ) {
        return 0;
    }
    // Both pointers have moved one past the differing pair.
    return p[-1] < q[-1] ? -1 : 1;
#else
    for (size_t i = 0; i < count; ++i) {
        if (p[i] != q[i]) {
            return p[i] < q[i] ? -1 : 1;
        }
    }
    return 0;
#endif
}

// Whether the count bytes at a and at b are the same (true for none).
// Always inlined: the search probe asks it once per sector, and a call
// would cost as much as the compare itself.
__attribute__((always_inline)) inline bool same_bytes(const void* a, const void* b, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(a);
    const uint8_t* q = static_cast<const uint8_t*>(b);
#ifdef BYTE_BLOCKS_STRING_OPS
    bool differ = false;  // for count 0, where REPE CMPSB compares nothing
    __asm__ volatile("test %[n], %[n]\n\t"
                     "repe cmpsb"
                     : "+S"(p), "+D"(q), [n] "+c"(count), "=@ccne"(differ)
                     :
                     : "memory");
    return !differ;
#else
    for (size_t i = 0; i < count; ++i) {
        if (p[i] != q[i]) return false;
    }
    return true;
#endif
}

// Whether all count bytes at block equal value (true for none).
inline bool all_bytes_are(const void* block, uint8_t value, size_t count) {
    const uint8_t* p = static_cast<const uint8_t*>(block);
#ifdef BYTE_BLOCKS_STRING_OPS
    if (count == 0) {
        return true;
    }
    bool differ;
    __asm__ volatile("repe scasb" : "+D"(p), "+c"(count), "=@ccne"(differ) : "a"(value) : "memory");
    return !differ;
#else
    for (size_t i = 0; i < count; ++i) {
        if (p[i] != value) {
            return false;
        }
    }
    return true;
#endif
}

}  // namespace byte_blocks

// The functions g++ calls on its own in a freestanding 16-bit program. The
// work is in runtime.h; this file only gives it the expected names.
// Built with -fno-tree-loop-distribute-patterns (cmake/DosPrograms.cmake),
// so that the byte loops are not turned back into calls to memcpy/memset.
#include "platform/dos/runtime.h"

extern "C" {

void* memcpy(void* destination, const void* source, size_t count) {
    return byte_blocks::copy_bytes(destination, source, count);
}

void* memmove(void* destination, const void* source, size_t count) {
    return byte_blocks::move_bytes(destination, source, count);
}

void* memset(void* destination, int value, size_t count) {
    return byte_blocks::fill_bytes(destination, value, count);
}

int memcmp(const void* a, const void* b, size_t count) {
    return byte_blocks::compare_bytes(a, b, count);
}

// 64-bit division, with the names and signatures of libgcc.
uint64_t __udivmoddi4(uint64_t n, uint64_t d, uint64_t* remainder) {
    return dos_runtime::unsigned_divmod64(n, d, remainder);
}

int64_t __divmoddi4(int64_t n, int64_t d, int64_t* remainder) {
    return dos_runtime::signed_divmod64(n, d, remainder);
}

uint64_t __udivdi3(uint64_t n, uint64_t d) {
    return dos_runtime::unsigned_divmod64(n, d, nullptr);
}

uint64_t __umoddi3(uint64_t n, uint64_t d) {
    uint64_t remainder;
    dos_runtime::unsigned_divmod64(n, d, &remainder);
    return remainder;
}

int64_t __divdi3(int64_t n, int64_t d) {
    return dos_runtime::signed_divmod64(n, d, nullptr);
}

int64_t __moddi3(int64_t n, int64_t d) {
    int64_t remainder;
    dos_runtime::signed_divmod64(n, d, &remainder);
    return remainder;
}

// Bit counts that -march=i386 has no instruction for.
int __popcountsi2(uint32_t x) { return dos_runtime::population_count64(x); }
int __popcountdi2(uint64_t x) { return dos_runtime::population_count64(x); }
int __ctzdi2(uint64_t x) { return dos_runtime::trailing_zeros64(x); }
int __clzdi2(uint64_t x) { return dos_runtime::leading_zeros64(x); }

}  // extern "C"

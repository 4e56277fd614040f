// Reuse of the simulated PC's memory between runs.
//
// Every run builds a new SimulatedPc, whose 1 MiB + HMA of memory is one
// allocation of testbed::MEMORY_SIZE bytes. Under AddressSanitizer an
// allocation that large is a fresh mapping each time, and the page faults
// of filling it cost more than the run of the program itself. The
// replacement operator new and delete below keep a few blocks of exactly
// that size instead of giving them back, and hand them out again; every
// other size goes straight to malloc and free. The blocks still come from
// malloc, so AddressSanitizer's red zones around them stay in place and an
// access past their end is still reported; only a use after a free of such a
// block would go unseen. The std::vector that owns the memory clears it on
// construction, so a reused block starts as zeros like a new one.
#include <cstdlib>
#include <new>

#include "testbed/simulated_pc.h"

namespace {

constexpr size_t KEPT_BLOCKS = 4;

struct KeptBlock {
    void* block;
    bool in_use;
};

KeptBlock kept[KEPT_BLOCKS];

void* allocate(size_t size) {
    if (size == testbed::MEMORY_SIZE) {
        for (KeptBlock& k : kept) {
            if (k.block != nullptr && !k.in_use) {
                k.in_use = true;
                return k.block;
            }
        }
    }
    void* block = std::malloc(size == 0 ? 1 : size);
    if (block == nullptr) throw std::bad_alloc();
    if (size == testbed::MEMORY_SIZE) {
        for (KeptBlock& k : kept) {
            if (k.block == nullptr) {
                k = KeptBlock{block, true};
                break;
            }
        }
    }
    return block;
}

void release(void* block) {
    if (block == nullptr) return;
    for (KeptBlock& k : kept) {
        if (k.block == block) {
            k.in_use = false;
            return;
        }
    }
    std::free(block);
}

}  // namespace

// Every plain and array form, so that no block from malloc reaches
// AddressSanitizer's own delete (the aligned forms stay AddressSanitizer's,
// new and delete alike).
void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* block) noexcept { release(block); }
void operator delete[](void* block) noexcept { release(block); }
void operator delete(void* block, size_t) noexcept { release(block); }
void operator delete[](void* block, size_t) noexcept { release(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { release(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { release(block); }

#include "platform/heap_arena.h"

// Block header, at the block's offset `o` from the arena base:
//   +0  size of the whole block, header included (a multiple of 8)
//   +2  next free block's offset (free blocks only)
//   +4  tag: BLOCK_FREE or BLOCK_USED
//   +6  o ^ HEADER_CHECK, so that a pointer into the middle of some data
//       is not taken for a block
// The header is read and written byte by byte: the region is plain bytes
// and the words need no particular alignment on either side.

namespace {

constexpr uint16_t BLOCK_FREE = 0x4652;
constexpr uint16_t BLOCK_USED = 0x5553;
constexpr uint16_t HEADER_CHECK = 0xA5C3;
// Smallest block worth splitting off: a header and one unit.
constexpr uint16_t MIN_BLOCK = HEAP_ARENA_HEADER + HEAP_ARENA_UNIT;
constexpr size_t MAX_REGION = 0xFFFF;

// The program's heap. Zero-initialised (empty) before heap_arena_init: on
// DOS it lies in .bss, which start-up clears, and no constructor runs.
HeapArena program_arena;

uint16_t get16(const HeapArena& a, uint16_t offset) {
    return static_cast<uint16_t>(a.base[offset] | (a.base[offset + 1] << 8));
}

void put16(HeapArena& a, uint16_t offset, uint16_t value) {
    a.base[offset] = static_cast<uint8_t>(value);
    a.base[offset + 1] = static_cast<uint8_t>(value >> 8);
}

uint16_t block_size(const HeapArena& a, uint16_t block) { return get16(a, block); }
uint16_t block_next(const HeapArena& a, uint16_t block) { return get16(a, static_cast<uint16_t>(block + 2)); }
uint16_t block_tag(const HeapArena& a, uint16_t block) { return get16(a, static_cast<uint16_t>(block + 4)); }
uint16_t block_check(const HeapArena& a, uint16_t block) { return get16(a, static_cast<uint16_t>(block + 6)); }

void write_header(HeapArena& a, uint16_t block, uint16_t size, uint16_t next, uint16_t tag) {
    put16(a, block, size);
    put16(a, static_cast<uint16_t>(block + 2), next);
    put16(a, static_cast<uint16_t>(block + 4), tag);
    put16(a, static_cast<uint16_t>(block + 6), static_cast<uint16_t>(block ^ HEADER_CHECK));
}

void set_next(HeapArena& a, uint16_t block, uint16_t next) { put16(a, static_cast<uint16_t>(block + 2), next); }

// Points the link that leads to a free block (the list head or the previous
// block's next field) at `next`.
void link_after(HeapArena& a, uint16_t previous, uint16_t next) {
    if (previous == HEAP_ARENA_NONE) {
        a.free_head = next;
    } else {
        set_next(a, previous, next);
    }
}

}  // namespace

void heap_arena_init(HeapArena& arena, void* region, size_t size) {
    arena.base = static_cast<uint8_t*>(region);
    arena.size = 0;
    arena.free_head = HEAP_ARENA_NONE;
    if (region == nullptr) {
        return;
    }
    size_t skip = (HEAP_ARENA_UNIT - reinterpret_cast<uintptr_t>(region) % HEAP_ARENA_UNIT) % HEAP_ARENA_UNIT;
    if (size <= skip) {
        return;
    }
    size -= skip;
    if (size > MAX_REGION) {
        size = MAX_REGION;
    }
    arena.base += skip;
    arena.size = static_cast<uint16_t>(size - size % HEAP_ARENA_UNIT);
    if (arena.size >= MIN_BLOCK) {
        write_header(arena, 0, arena.size, HEAP_ARENA_NONE, BLOCK_FREE);
        arena.free_head = 0;
    }
}

void* heap_arena_alloc(HeapArena& arena, uint16_t size) {
    // The whole block in 32 bits: size + header + rounding can pass 64 KiB.
    uint32_t payload = size == 0 ? HEAP_ARENA_UNIT : size;
    uint32_t need = HEAP_ARENA_HEADER + (payload + HEAP_ARENA_UNIT - 1) / HEAP_ARENA_UNIT * HEAP_ARENA_UNIT;
    if (need > arena.size) {
        return nullptr;
    }
    uint16_t previous = HEAP_ARENA_NONE;
    for (uint16_t block = arena.free_head; block != HEAP_ARENA_NONE; block = block_next(arena, block)) {
        uint16_t have = block_size(arena, block);
        if (have >= need) {
            uint16_t next = block_next(arena, block);
            if (have - need >= MIN_BLOCK) {
                // Split: the tail stays free in the block's place in the list.
                uint16_t tail = static_cast<uint16_t>(block + need);
                write_header(arena, tail, static_cast<uint16_t>(have - need), next, BLOCK_FREE);
                next = tail;
                have = static_cast<uint16_t>(need);
            }
            link_after(arena, previous, next);
            write_header(arena, block, have, HEAP_ARENA_NONE, BLOCK_USED);
            return arena.base + block + HEAP_ARENA_HEADER;
        }
        previous = block;
    }
    return nullptr;
}

bool heap_arena_free(HeapArena& arena, void* pointer) {
    if (pointer == nullptr || arena.size == 0) {
        return false;
    }
    // Compare as integers: a foreign pointer is not inside the region.
    uintptr_t base = reinterpret_cast<uintptr_t>(arena.base);
    uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    if (address < base + HEAP_ARENA_HEADER || address >= base + arena.size || (address - base) % HEAP_ARENA_UNIT != 0) {
        return false;
    }
    uint16_t block = static_cast<uint16_t>(address - base - HEAP_ARENA_HEADER);
    uint16_t size = block_size(arena, block);
    if (block_tag(arena, block) != BLOCK_USED || block_check(arena, block) != (block ^ HEADER_CHECK) ||
        size < MIN_BLOCK || size % HEAP_ARENA_UNIT != 0 || size > arena.size - block) {
        return false;
    }

    // Find the free neighbours in address order.
    uint16_t previous = HEAP_ARENA_NONE;
    uint16_t next = arena.free_head;
    while (next != HEAP_ARENA_NONE && next < block) {
        previous = next;
        next = block_next(arena, next);
    }

    if (next != HEAP_ARENA_NONE && block + size == next) {
        // Absorb the following free block.
        uint16_t after = block_next(arena, next);
        size = static_cast<uint16_t>(size + block_size(arena, next));
        write_header(arena, next, 0, HEAP_ARENA_NONE, 0);
        next = after;
    }
    if (previous != HEAP_ARENA_NONE && previous + block_size(arena, previous) == block) {
        // Grow the preceding free block over this one.
        write_header(arena, previous, static_cast<uint16_t>(block_size(arena, previous) + size), next, BLOCK_FREE);
        write_header(arena, block, 0, HEAP_ARENA_NONE, 0);
        return true;
    }
    write_header(arena, block, size, next, BLOCK_FREE);
    link_after(arena, previous, block);
    return true;
}

uint16_t heap_arena_free_bytes(const HeapArena& arena) {
    uint16_t total = 0;
    for (uint16_t block = arena.free_head; block != HEAP_ARENA_NONE; block = block_next(arena, block)) {
        total = static_cast<uint16_t>(total + block_size(arena, block));
    }
    return total;
}

uint16_t heap_arena_largest_request(const HeapArena& arena) {
    uint16_t largest = 0;
    for (uint16_t block = arena.free_head; block != HEAP_ARENA_NONE; block = block_next(arena, block)) {
        uint16_t payload = static_cast<uint16_t>(block_size(arena, block) - HEAP_ARENA_HEADER);
        if (payload > largest) {
            largest = payload;
        }
    }
    return largest;
}

void heap_arena_init(void* region, size_t size) { heap_arena_init(program_arena, region, size); }

void* heap_arena_alloc(uint16_t size) { return heap_arena_alloc(program_arena, size); }

void heap_arena_free(void* block) { heap_arena_free(program_arena, block); }

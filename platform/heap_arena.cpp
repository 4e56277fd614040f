#include "platform/heap_arena.h"

// Block header, at the block's offset from the arena base:
//   +0  size of the whole block, header included (a multiple of 8)
//   +2  BLOCK_USED while the block is in use, BLOCK_FREED after
//   +4  unused (the header keeps the 8-byte unit of the payload)
// Blocks lie end to end from offset 0 up to `top`, so walking them from
// the base finds every block and tells a block start from any other
// pointer.

namespace {

constexpr uint16_t BLOCK_USED = 0x5553;
constexpr uint16_t BLOCK_FREED = 0x4652;
constexpr size_t MAX_REGION = 0xFFFF;

// The program's heap. Zero-initialised (empty) before heap_arena_init: on
// DOS it lies in .bss, which start-up clears, and no constructor runs.
HeapArena program_arena;

// The header words, copied so that the region stays plain bytes.
uint16_t get16(const HeapArena& a, uint16_t offset) {
    uint16_t value;
    __builtin_memcpy(&value, a.base + offset, sizeof(value));
    return value;
}

void put16(HeapArena& a, uint16_t offset, uint16_t value) { __builtin_memcpy(a.base + offset, &value, sizeof(value)); }

}  // namespace

void heap_arena_init(HeapArena& arena, void* region, size_t size) {
    arena.base = static_cast<uint8_t*>(region);
    arena.size = 0;
    arena.top = 0;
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
}

void* heap_arena_alloc(HeapArena& arena, uint16_t size) {
    // The whole block in 32 bits: size + header + rounding can pass 64 KiB.
    uint32_t payload = size == 0 ? HEAP_ARENA_UNIT : size;
    uint32_t need = HEAP_ARENA_HEADER + (payload + HEAP_ARENA_UNIT - 1) / HEAP_ARENA_UNIT * HEAP_ARENA_UNIT;
    if (need > static_cast<uint32_t>(arena.size - arena.top)) {
        return nullptr;
    }
    uint16_t block = arena.top;
    put16(arena, block, static_cast<uint16_t>(need));
    put16(arena, static_cast<uint16_t>(block + 2), BLOCK_USED);
    arena.top = static_cast<uint16_t>(block + need);
    return arena.base + block + HEAP_ARENA_HEADER;
}

bool heap_arena_free(HeapArena& arena, void* pointer) {
    if (pointer == nullptr) {
        return false;
    }
    // Compare as integers: a foreign pointer is not inside the region.
    uintptr_t base = reinterpret_cast<uintptr_t>(arena.base);
    uintptr_t address = reinterpret_cast<uintptr_t>(pointer);
    if (address < base + HEAP_ARENA_HEADER || address - base > arena.top) {
        return false;
    }
    uint16_t wanted = static_cast<uint16_t>(address - base - HEAP_ARENA_HEADER);
    // Find the block; the top moves to the end of the last block that is
    // still in use after this free.
    bool found = false;
    uint16_t in_use_end = 0;
    for (uint16_t block = 0; block < arena.top; block = static_cast<uint16_t>(block + get16(arena, block))) {
        uint16_t tag_at = static_cast<uint16_t>(block + 2);
        if (block == wanted && get16(arena, tag_at) == BLOCK_USED) {
            put16(arena, tag_at, BLOCK_FREED);
            found = true;
        }
        if (get16(arena, tag_at) == BLOCK_USED) {
            in_use_end = static_cast<uint16_t>(block + get16(arena, block));
        }
    }
    if (found) {
        arena.top = in_use_end;
    }
    return found;
}

uint16_t heap_arena_free_bytes(const HeapArena& arena) { return static_cast<uint16_t>(arena.size - arena.top); }

uint16_t heap_arena_largest_request(const HeapArena& arena) {
    uint16_t rest = heap_arena_free_bytes(arena);
    return rest < HEAP_ARENA_HEADER + HEAP_ARENA_UNIT ? 0 : static_cast<uint16_t>(rest - HEAP_ARENA_HEADER);
}

void heap_arena_init(void* region, size_t size) { heap_arena_init(program_arena, region, size); }

void* heap_arena_alloc(uint16_t size) { return heap_arena_alloc(program_arena, size); }

void heap_arena_free(void* block) { heap_arena_free(program_arena, block); }

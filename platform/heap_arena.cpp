#include "platform/heap_arena.h"

// Block header, at the block's offset from the arena base:
//   +0  offset of the block below (meaningless for the lowest block)
//   +2  unused (the header keeps the 8-byte unit of the payload)
// `last` is the topmost block; through the headers each block leads to
// the one below it, so freeing the top block finds the new top at once.

namespace {

constexpr size_t MAX_REGION = 0xFFFF;

// The program's heap. Zero-initialised (empty) before heap_arena_init: on
// DOS it lies in .bss, which start-up clears, and no constructor runs.
HeapArena program_arena;

// The link word, copied so that the region stays plain bytes.
uint16_t block_below(const uint8_t* header) {
    uint16_t value;
    __builtin_memcpy(&value, header, sizeof(value));
    return value;
}

void set_block_below(uint8_t* header, uint16_t below) { __builtin_memcpy(header, &below, sizeof(below)); }

}  // namespace

void heap_arena_init(HeapArena& arena, void* region, size_t size) {
    arena = HeapArena{};
    arena.base = static_cast<uint8_t*>(region);
    if (region == nullptr) {
        return;
    }
    size_t skip = (0u - reinterpret_cast<uintptr_t>(region)) % HEAP_ARENA_UNIT;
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
    if (size == 0) size = 1;
    // The room above the top is a multiple of the unit, so a request fits
    // when it and one header do; in 32 bits, where nothing wraps.
    if (static_cast<uint32_t>(size) + HEAP_ARENA_HEADER > static_cast<uint16_t>(arena.size - arena.top)) {
        return nullptr;
    }
    const uint16_t block = arena.top;
    uint8_t* const header = arena.base + block;
    set_block_below(header, arena.last);
    arena.last = block;
    arena.top = static_cast<uint16_t>(block + HEAP_ARENA_HEADER + ((size + HEAP_ARENA_UNIT - 1) & ~(HEAP_ARENA_UNIT - 1)));
    return header + HEAP_ARENA_HEADER;
}

bool heap_arena_free(HeapArena& arena, void* pointer) {
    uint8_t* const top_block = arena.base + arena.last;
    if (arena.top == 0 || pointer != top_block + HEAP_ARENA_HEADER) {
        return false;
    }
    arena.top = arena.last;
    arena.last = block_below(top_block);
    return true;
}

uint16_t heap_arena_free_bytes(const HeapArena& arena) { return static_cast<uint16_t>(arena.size - arena.top); }

uint16_t heap_arena_largest_request(const HeapArena& arena) {
    uint16_t rest = heap_arena_free_bytes(arena);
    return rest < HEAP_ARENA_HEADER + HEAP_ARENA_UNIT ? 0 : static_cast<uint16_t>(rest - HEAP_ARENA_HEADER);
}

void heap_arena_init(void* region, size_t size) { heap_arena_init(program_arena, region, size); }

void* heap_arena_alloc(uint16_t size) { return heap_arena_alloc(program_arena, size); }

void heap_arena_free(void* block) { heap_arena_free(program_arena, block); }

// A small bump heap over one caller-given region of at most 64 KiB.
//
// The program's heap (heap_alloc/heap_free of platform/machine.h) is the
// one program-wide arena at the end of this file: the DOS side gives it the
// memory between .bss and the stack, the host side a static array. The
// HeapArena functions work on any arena.
//
// Blocks are handed out upwards from the start of the region, each behind
// an 8-byte header, in 8-byte units, 8-byte aligned, and come back as a
// stack: freeing the topmost block lowers the top to its start, and
// freeing every block in the reverse order of allocation gives back the
// whole region. That is all the program needs (it frees its few blocks so),
// and it takes a fraction of the code of a heap that frees in any order.
//
// All sizes and offsets are 16-bit. A request the arena cannot hold
// (including one that does not fit once its header counts) gets nullptr.
// Freeing anything but the topmost block in use (nullptr, a foreign
// pointer, a block with another one above it, a block freed already)
// changes nothing: such a block stays taken, so a block in use is never
// handed out twice.
#pragma once

#include <stddef.h>
#include <stdint.h>

constexpr uint16_t HEAP_ARENA_UNIT = 8;    // granularity and alignment
constexpr uint16_t HEAP_ARENA_HEADER = 8;  // bytes in front of each block

struct HeapArena {
    uint8_t* base;  // start of the region, aligned to HEAP_ARENA_UNIT
    uint16_t size;  // usable bytes from base, a multiple of HEAP_ARENA_UNIT
    uint16_t top;   // offset of the first byte above every block
    uint16_t last;  // offset of the topmost block (while top is not 0)
};

// Takes `size` bytes at `region` (only the first 64 KiB - 1 of a larger
// region are used; the start is rounded up and the end down to 8 bytes).
void heap_arena_init(HeapArena& arena, void* region, size_t size);

// A block of at least `size` bytes (contents not cleared), or nullptr.
void* heap_arena_alloc(HeapArena& arena, uint16_t size);

// Gives the topmost block back. Returns false, changing nothing, for any
// other pointer.
bool heap_arena_free(HeapArena& arena, void* block);

// Bytes above the top (headers included) and the largest request that
// would succeed now; for checks and diagnostics.
uint16_t heap_arena_free_bytes(const HeapArena& arena);
uint16_t heap_arena_largest_request(const HeapArena& arena);

// The program-wide arena behind heap_alloc and heap_free. Until
// heap_arena_init is called it is empty and every request gets nullptr;
// calling it again starts over with an empty heap.
void heap_arena_init(void* region, size_t size);
void* heap_arena_alloc(uint16_t size);
void heap_arena_free(void* block);

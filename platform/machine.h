// The one seam between the programs and the machine.
//
// Everything the programs need from the PC goes through the declarations in
// this file: software interrupts (BIOS and DOS services), real-mode far
// memory, the program segment prefix, the small heap and program exit.
// platform/dos implements them for real mode under DOS, platform/host for
// the simulated PC of the test bed. Nothing above this seam may touch the
// machine in any other way; in particular a far address is never turned
// into a raw pointer.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Ten 16-bit register images, in the order the interrupt glue loads and
// stores them. The byte halves of ax..dx are reached through the helpers
// below, so the record stays plain data with a fixed layout.
struct RegisterBlock {
    uint16_t ax, bx, cx, dx, bp, si, di, ds, es, flags;
};
static_assert(sizeof(RegisterBlock) == 20, "RegisterBlock is ten words");

constexpr uint16_t FLAG_CARRY = 0x0001;
constexpr uint16_t FLAG_ZERO = 0x0040;

inline uint8_t high_byte(uint16_t w) { return static_cast<uint8_t>(w >> 8); }
inline uint8_t low_byte(uint16_t w) { return static_cast<uint8_t>(w & 0xFF); }
inline void set_high_byte(uint16_t& w, uint8_t b) { w = static_cast<uint16_t>((w & 0x00FF) | (b << 8)); }
inline void set_low_byte(uint16_t& w, uint8_t b) { w = static_cast<uint16_t>((w & 0xFF00) | b); }
// The word whose high byte is `high` and low byte `low` (CH:CL, DH:DL...).
inline uint16_t byte_pair(uint8_t high, uint8_t low) { return static_cast<uint16_t>((high << 8) | low); }
inline bool carry_set(const RegisterBlock& r) { return (r.flags & FLAG_CARRY) != 0; }

// Sets every register image of the block to 0.
void clear_registers(RegisterBlock& regs);

// The processor flags as they stand, with carry (bit 0) set, so that a
// handler that never touches carry reports failure.
uint16_t preset_flags();

// Loads all ten images (flags included) into the processor, issues
// INT number, and stores all ten registers back with the flags as the
// handler left them. Any interrupt number may be given at run time.
void call_interrupt(uint8_t number, RegisterBlock& regs);

// A real-mode address: offset first, as it is stored in the vector table
// and in BIOS records.
struct FarPtr {
    uint16_t offset;
    uint16_t segment;
};
static_assert(sizeof(FarPtr) == 4, "FarPtr is an offset word and a segment word");

inline FarPtr make_far(uint16_t segment, uint16_t offset) { return FarPtr{offset, segment}; }
inline bool far_equal(FarPtr a, FarPtr b) { return a.offset == b.offset && a.segment == b.segment; }
// The address `delta` bytes further on in the same segment (the offset
// wraps at 64 KiB, the segment is not adjusted).
inline FarPtr far_offset(FarPtr p, uint16_t delta) {
    return FarPtr{static_cast<uint16_t>(p.offset + delta), p.segment};
}

uint8_t far_read8(FarPtr p);
// Little-endian word; the high byte is read at offset + 1 within the same
// segment, so a word at offset FFFFh takes its high byte from offset 0.
uint16_t far_read16(FarPtr p);

// `count` bytes of the program's own memory to far memory, and a compare of
// far memory with the program's bytes (true when all `count` are equal;
// true for 0). The far offset wraps within its segment. One string
// instruction each on DOS: the LBA-0 read test moves and checks 512-byte
// sectors with them, and the guard bytes after its buffer. The only far
// write the seam offers: the programs write nothing else outside their
// own memory.
void far_write_block(FarPtr destination, const void* source, uint16_t count);
bool far_matches_block(FarPtr block, const void* expected, uint16_t count);

// The real-mode address of one of the program's own objects, to hand to a
// BIOS or DOS service in a register pair. `size` bytes from `object` are
// visible to (and may be changed by) the next call_interrupt; the address
// is valid for that call only, so ask for it again before every call.
FarPtr far_address(void* object, uint16_t size);

// Segment of the program segment prefix (the command tail is at PSP:0080h).
uint16_t psp_segment();

// The program's own heap: at most 16 KiB. Returns memory that is not
// cleared, or nullptr when the heap cannot hold the block (GEOMCHK's
// heap_alloc_or_exit, geomchk/run_state/run_exit.h, ends the program with
// exit code 203 then). Blocks are freed in the reverse order of
// allocation: heap_free gives back the most recent block still in use and
// ignores any other (platform/heap_arena.h).
void* heap_alloc(uint16_t size);
void heap_free(void* block);

// Ctrl-C and Ctrl-Break. DOS looks for one at the program's DOS calls and,
// when it finds one, calls INT 23h from inside that call, with the
// program's registers and stack. From this call on, INT 23h runs
// `handler`, which must end the program (it may call BIOS and DOS on the
// way); DOS puts the vector back when the program ends. While the handler
// runs, another Ctrl-Break is ignored and the DOS call it interrupted goes
// on.
void set_break_handler(void (*handler)());

// Ends the program with the given exit code (INT 21h AH=4Ch). Output that is
// still buffered is not flushed here; callers flush first.
[[noreturn]] void program_exit(uint8_t code);

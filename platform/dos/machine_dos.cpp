// The machine seam for real mode under DOS, tiny model: CS = DS = ES = SS
// = the PSP segment (see dos.ld and startup.S).
#include "platform/machine.h"

#include "platform/disk_write_guard.h"
#include "platform/dos/glue.h"
#include "platform/heap_arena.h"
#include "platform/service_call.h"
#include "platform/service_numbers.h"

// Bounds of the heap region, from the linker script.
extern "C" char __heap_start[];
extern "C" char __heap_end[];

namespace {

uint16_t data_segment() {
    uint16_t ds;
    asm volatile("movw %%ds, %0" : "=rm"(ds));
    return ds;
}

}  // namespace

uint16_t preset_flags() {
    uint16_t flags;
    asm volatile("pushfw\n\tpopw %0" : "=r"(flags));
    return static_cast<uint16_t>(flags | FLAG_CARRY);
}

void call_interrupt(uint8_t number, RegisterBlock& regs) {
    if (is_disk_write_or_format(number, regs)) {
        refuse_interrupt(regs);
        return;
    }
    dos_interrupt_glue(number, &regs);
}

// FS reaches the far segment, so DS and ES stay equal to CS. The offset is
// used as a 16-bit address (BX), which wraps inside the segment as on an
// 8086; a single word access at offset FFFFh would fault on a 386, so
// far_read16 reads two bytes there (and one word anywhere else: the search
// reads the BIOS tick count after every probe).
uint8_t far_read8(FarPtr p) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\t"
                 "movb %%fs:(%w2), %0"
                 : "=q"(value)
                 : "r"(p.segment), "b"(p.offset)
                 : "memory");
    return value;
}

uint16_t far_read16(FarPtr p) {
    if (p.offset == 0xFFFF) {
        uint8_t low = far_read8(p);
        uint8_t high = far_read8(far_offset(p, 1));
        return static_cast<uint16_t>(low | (high << 8));
    }
    uint16_t value;
    asm volatile("movw %w1, %%fs\n\t"
                 "movw %%fs:(%w2), %0"
                 : "=r"(value)
                 : "r"(p.segment), "b"(p.offset)
                 : "memory");
    return value;
}

// ES is switched to the far segment for one string instruction and then
// restored, since the compiler's own string code relies on ES = DS. With
// 16-bit addressing DI wraps at FFFFh within the segment. DF is 0, as
// start-up and the interrupt glue leave it (runtime.h relies on it too).
void far_write_block(FarPtr destination, const void* source, uint16_t count) {
    uint16_t si = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(source));
    uint16_t di = destination.offset;
    asm volatile("pushw %%es\n\t"
                 "movw %w[segment], %%es\n\t"
                 "rep movsb\n\t"
                 "popw %%es"
                 : "+S"(si), "+D"(di), "+c"(count)
                 : [segment] "r"(destination.segment)
                 : "memory");
}

bool far_matches_block(FarPtr block, const void* expected, uint16_t count) {
    if (count == 0) return true;
    uint16_t si = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(expected));
    uint16_t di = block.offset;
    uint8_t equal;
    asm volatile("pushw %%es\n\t"
                 "movw %w[segment], %%es\n\t"
                 "repe cmpsb\n\t"
                 "sete %[equal]\n\t"
                 "popw %%es"
                 : "+S"(si), "+D"(di), "+c"(count), [equal] "=q"(equal)
                 : [segment] "r"(block.segment)
                 : "memory", "cc");
    return equal != 0;
}

FarPtr far_address(void* object, uint16_t) {
    // Tiny model: every object of the program is DS:offset, the offset
    // being the low word of the near pointer.
    return make_far(data_segment(), static_cast<uint16_t>(reinterpret_cast<uintptr_t>(object)));
}

uint16_t psp_segment() {
    // The program's segment is the PSP (CS = FFF0h relative in the header).
    uint16_t cs;
    asm volatile("movw %%cs, %0" : "=rm"(cs));
    return cs;
}

// The heap between .bss and the stack comes into being at the first
// request, so that a program that asks for none (FDPTVIEW) carries no heap
// code at all. Until then heap_free finds an empty heap and does nothing.
void* heap_alloc(uint16_t size) {
    static bool heap_ready;  // in .bss: false at start
    if (!heap_ready) {
        // dos.ld aligns both ends of the region to 16 bytes and makes it
        // HEAP_SIZE (16 KiB) long: telling the compiler so leaves out the
        // rounding and the 64 KiB cap of heap_arena_init.
        const size_t size = static_cast<size_t>(__heap_end - __heap_start);
        if (size > 0xFFFF || size % 16 != 0) __builtin_unreachable();
        heap_arena_init(__builtin_assume_aligned(__heap_start, 16), size);
        heap_ready = true;
    }
    return heap_arena_alloc(size);
}

void heap_free(void* block) { heap_arena_free(block); }

// Read by break_entry.S.
void (*dos_break_handler)();

void set_break_handler(void (*handler)()) {
    dos_break_handler = handler;
    RegisterBlock regs = service_request(DOS_SET_VECTOR);
    set_low_byte(regs.ax, INT_DOS_BREAK);
    regs.ds = data_segment();  // tiny model: CS = DS
    regs.dx = static_cast<uint16_t>(reinterpret_cast<uintptr_t>(&dos_break_entry));
    service_call(INT_DOS, regs);
}

void program_exit(uint8_t code) {
    asm volatile("int %[dos]" : : [dos] "i"(INT_DOS), "a"(static_cast<uint16_t>((DOS_EXIT << 8) | code)) : "memory");
    for (;;) {
        asm volatile("hlt");  // not reached: DOS does not return from AH=4Ch
    }
}

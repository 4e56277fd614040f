// SEAMTEST.EXE: checks the DOS side of the machine seam on a real DOS (or
// DOSBox). Prints one "PASS name" or "FAIL name: detail" line per check to
// standard output through INT 21h AH=40h, then "SEAMTEST: n passed, m
// failed". Exit code 0 when every check passed (by returning to start-up),
// 1 otherwise.
//
// It hooks its own handlers (seamtest_handlers.S) into the spare vectors
// 60h-63h, 66h and F1h for the length of the run and puts the old vectors
// back before it ends. It changes no other memory than its own and a block
// it allocates from DOS, and makes no BIOS disk call.
//
// Run with the command tail " SEAM TAIL" to have the tail checked word for
// word; with another tail it is only checked for its CR terminator.
#include <stdint.h>

#include "common/text.h"
#include "platform/heap_arena.h"
#include "platform/machine.h"
#include "tests/dos/check_lines.h"

extern "C" void seamtest_main();

extern "C" void seam_rotate_handler();
extern "C" void seam_flags_handler();
extern "C" void seam_direction_handler();
extern "C" void seam_clobber_handler();

extern "C" char __bss_start[];
extern "C" char __heap_start[];
extern "C" char __heap_end[];
extern "C" char __stack_top[];

namespace {

constexpr uint16_t FLAG_IF = 0x0200;
constexpr uint16_t FLAG_TF = 0x0100;
constexpr uint16_t FLAG_DF = 0x0400;

// .bss must read as zeros at start, whatever DOS left in the memory.
uint8_t zero_block[512];
// .data must arrive from the file.
volatile uint32_t initialized_word = 0x12345678;

uint16_t current_flags() {
    uint16_t f;
    asm volatile("pushfw\n\tpopw %0" : "=r"(f));
    return f;
}

uint16_t current_ds() {
    uint16_t s;
    asm volatile("movw %%ds, %0" : "=r"(s));
    return s;
}

uint16_t current_es() {
    uint16_t s;
    asm volatile("movw %%es, %0" : "=r"(s));
    return s;
}

uint16_t current_ss() {
    uint16_t s;
    asm volatile("movw %%ss, %0" : "=r"(s));
    return s;
}

uint32_t current_esp() {
    uint32_t s;
    asm volatile("movl %%esp, %0" : "=r"(s));
    return s;
}

uint16_t near_offset(const void* p) { return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p)); }

// ---- vectors ---------------------------------------------------------

struct Hook {
    uint8_t number;
    void (*handler)();
    uint8_t saved[4];
};

Hook hooks[] = {
    {0x60, seam_rotate_handler, {}},
    {0x61, seam_flags_handler, {}},
    {0x62, seam_direction_handler, {}},
    {0x63, seam_clobber_handler, {}},
    {0x66, seam_rotate_handler, {}},
    {0xF1, seam_rotate_handler, {}},
};
constexpr int HOOK_COUNT = sizeof(hooks) / sizeof(hooks[0]);

FarPtr vector_address(uint8_t number) { return make_far(0, static_cast<uint16_t>(number * 4)); }

void write_vector(uint8_t number, const uint8_t bytes[4]) {
    FarPtr v = vector_address(number);
    // Interrupts off while the four bytes are half old, half new.
    asm volatile("cli");
    far_write_block(v, bytes, 4);
    asm volatile("sti");
}

void install_hooks() {
    uint16_t segment = psp_segment();
    for (Hook& h : hooks) {
        FarPtr v = vector_address(h.number);
        for (uint16_t i = 0; i < 4; ++i) {
            h.saved[i] = far_read8(far_offset(v, i));
        }
        uint16_t offset = near_offset(reinterpret_cast<const void*>(h.handler));
        uint8_t bytes[4] = {static_cast<uint8_t>(offset), static_cast<uint8_t>(offset >> 8),
                            static_cast<uint8_t>(segment), static_cast<uint8_t>(segment >> 8)};
        write_vector(h.number, bytes);
    }
}

void restore_hooks() {
    for (Hook& h : hooks) {
        write_vector(h.number, h.saved);
    }
}

// ---- checks ----------------------------------------------------------

void check_startup() {
    bool zero = true;
    for (uint8_t b : zero_block) {
        zero = zero && b == 0;
    }
    report(zero, "start-up cleared .bss");
    report(initialized_word == 0x12345678, "initialised data loaded from the file",
           got_want(initialized_word, 0x12345678, 8));
    uint16_t cs = psp_segment();
    report(current_ds() == cs && current_es() == cs && current_ss() == cs, "tiny model: DS = ES = SS = CS");
    uint32_t esp = current_esp();
    report((esp >> 16) == 0 && esp > near_offset(__heap_end) && esp < near_offset(__stack_top),
           "ESP high word 0, SP inside the stack", got_want(esp, near_offset(__stack_top), 8));
    report((current_flags() & FLAG_DF) == 0, "direction flag clear at entry");
}

void check_psp() {
    FarPtr psp = make_far(psp_segment(), 0);
    check_word("PSP starts with INT 20h", far_read16(psp), 0x20CD);
    // INT 21h AH=62h: DOS's own idea of the current PSP.
    RegisterBlock r = dos_block(0x6200);
    call_interrupt(0x21, r);
    check_word("psp_segment() = INT 21h AH=62h", psp_segment(), r.bx);

    // The memory block DOS gave the program: its arena header sits in the
    // paragraph below the PSP. The MZ header asks for exactly the image,
    // .bss, heap and stack, all of which end at __stack_top.
    FarPtr mcb = make_far(static_cast<uint16_t>(psp_segment() - 1), 0);
    uint8_t kind = far_read8(mcb);
    uint16_t owner = far_read16(far_offset(mcb, 1));
    uint16_t size = far_read16(far_offset(mcb, 3));
    report((kind == 'M' || kind == 'Z') && owner == psp_segment(), "memory arena header of the program");
    check_word("program block = image + bss + heap + stack (paragraphs)", size,
               static_cast<uint16_t>(near_offset(__stack_top) / 16));

    // The command tail: length at 80h, text from 81h, CR after it.
    FarPtr tail = make_far(psp_segment(), 0x80);
    uint8_t length = far_read8(tail);
    Text text = empty_text();
    for (uint16_t i = 0; i < length && i < 127; ++i) {
        text_append_char(text, static_cast<char>(far_read8(make_far(psp_segment(), static_cast<uint16_t>(0x81 + i)))));
    }
    report(length < 127 && far_read8(make_far(psp_segment(), static_cast<uint16_t>(0x81 + length))) == 0x0D,
           "command tail ends with CR");
    Text shown = text_from("[");
    text_append(shown, text);
    text_append(shown, "]");
    if (length != 0 && text.chars[0] == ' ' && text_equals(text, " SEAM TAIL")) {
        report(true, "command tail is \" SEAM TAIL\"");
    } else {
        Text line = text_from("INFO command tail ");
        text_append(line, shown);
        text_append(line, "\r\n");
        write_out(line);
    }
}

void check_preset_flags() {
    uint16_t f = preset_flags();
    report((f & FLAG_CARRY) != 0, "preset_flags has carry set");
    report((f & FLAG_IF) != 0, "preset_flags keeps interrupts enabled");
}

// Every image goes in and comes back; run for several vector numbers, the
// same handler behind each.
void check_rotate(uint8_t number) {
    RegisterBlock r;
    r.ax = 0x1111;
    r.bx = 0x2222;
    r.cx = 0x3333;
    r.dx = 0x4444;
    r.bp = 0x5555;
    r.si = 0x6666;
    r.di = 0x7777;
    r.ds = 0x8888;
    r.es = 0x9999;
    r.flags = preset_flags();
    call_interrupt(number, r);
    bool ok = r.ax == 0x2222 && r.bx == 0x3333 && r.cx == 0x4444 && r.dx == 0x6666 && r.si == 0x7777 &&
              r.di == 0x5555 && r.bp == 0x1111 && r.ds == 0x9999 && r.es == 0x8888 && !carry_set(r);
    Text name = text_from("call_interrupt INT ");
    append_hex(name, number, 2);
    text_append(name, "h loads and stores all ten images");
    Text detail = text_from("ax bx cx dx bp si di ds es fl =");
    const uint16_t words[10] = {r.ax, r.bx, r.cx, r.dx, r.bp, r.si, r.di, r.ds, r.es, r.flags};
    for (uint16_t w : words) {
        text_append_char(detail, ' ');
        append_hex(detail, w, 4);
    }
    report(ok, name, detail);

    // Carry clear going in comes back set.
    r.flags = static_cast<uint16_t>(preset_flags() & ~FLAG_CARRY);
    call_interrupt(number, r);
    Text name2 = text_from("INT ");
    append_hex(name2, number, 2);
    text_append(name2, "h returns the handler's carry");
    report(carry_set(r), name2, empty_text());
    report(current_ds() == psp_segment() && current_es() == psp_segment(), "DS = ES = CS after the call");
}

void check_flags_in_and_out() {
    // TF and DF in the image must not reach the processor; IF must be on.
    RegisterBlock r = dos_block(0);
    r.flags = static_cast<uint16_t>(r.flags | FLAG_TF | FLAG_DF);
    r.flags = static_cast<uint16_t>(r.flags & ~FLAG_IF);
    call_interrupt(0x61, r);
    uint16_t seen = r.ax;
    report((seen & FLAG_IF) != 0 && (seen & FLAG_TF) == 0 && (seen & FLAG_DF) == 0 && (seen & FLAG_CARRY) != 0,
           "handler entered with IF=1 TF=0 DF=0 and carry as preset", got_want(seen, 0x0203, 4));
    report(carry_set(r), "untouched carry reports failure");
    check_word("BP as the handler left it", r.bp, 0xB00B);
    check_word("DS as the handler left it", r.ds, 0x0000);
    check_word("ES as the handler left it", r.es, 0xFFFF);
    report(current_ds() == psp_segment() && current_es() == psp_segment(), "DS = ES = CS restored");

    r = dos_block(0);
    call_interrupt(0x62, r);
    report((r.flags & FLAG_DF) != 0 && !carry_set(r), "flags image as the handler left them (DF=1, CF=0)",
           got_want(r.flags, 0x0602, 4));
    report((current_flags() & FLAG_DF) == 0, "DF clear again after the call");
    // The compiler's own block moves rely on DF = 0.
    char from[16] = "direction test";
    char to[16];
    __builtin_memcpy(to, from, sizeof(to));
    report(__builtin_memcmp(to, from, sizeof(to)) == 0, "block copy after a handler set DF");
}

void check_clobbered_high_words() {
    // A handler that sets the high word of every 32-bit register: the
    // compiler's values in EBX, ESI, EDI and EBP must survive.
    volatile uint32_t sum = 0;
    uint32_t expected = 0;
    for (uint32_t i = 1; i <= 5; ++i) {
        RegisterBlock r = dos_block(static_cast<uint16_t>(i));
        r.bx = static_cast<uint16_t>(i * 3);
        call_interrupt(0x63, r);
        sum = sum + r.ax + r.bx;
        expected += i + i * 3;
    }
    report(sum == expected, "32-bit registers of the caller survive a handler", got_want(sum, expected, 8));
}

void check_bios_and_dos() {
    RegisterBlock r = dos_block(0x3000);  // DOS version
    call_interrupt(0x21, r);
    report(low_byte(r.ax) >= 2, "INT 21h AH=30h: DOS version 2 or later", got_want(r.ax, 0x0005, 4));
    r = dos_block(0);
    call_interrupt(0x12, r);  // conventional memory in KiB
    report(r.ax >= 64 && r.ax <= 640, "INT 12h: conventional memory size", got_want(r.ax, 640, 4));
}

void check_far_memory() {
    static uint8_t probe[4] = {0xA1, 0xB2, 0xC3, 0xD4};
    FarPtr p = far_address(probe, sizeof(probe));
    report(p.segment == current_ds() && p.offset == near_offset(probe), "far_address = DS:offset");
    check_word("far_read8 of own data", far_read8(far_offset(p, 2)), 0xC3);
    check_word("far_read16 little-endian", far_read16(far_offset(p, 1)), 0xC3B2);
    const uint8_t changed = 0x5E;
    far_write_block(far_offset(p, 3), &changed, 1);
    check_word("far_write_block reaches own data", probe[3], 0x5E);

    // far_read16 at offset FFFFh takes its high byte from offset 0 of the
    // same segment, not from the next 64 KiB. A DOS block of 64 KiB + 16
    // bytes holds all three places.
    RegisterBlock r = dos_block(0x4800);
    r.bx = 0x1001;
    call_interrupt(0x21, r);
    report(!carry_set(r), "INT 21h AH=48h: 64 KiB from DOS beside the program", got_want(r.ax, 0, 4));
    if (carry_set(r)) {
        return;
    }
    uint16_t block = r.ax;
    // A block write at FFFFh wraps the same way: its second byte lands at
    // offset 0.
    const uint8_t across_the_wrap[2] = {0x22, 0x11};
    far_write_block(make_far(block, 0xFFFF), across_the_wrap, 2);
    const uint8_t next_64k = 0x33;
    far_write_block(make_far(static_cast<uint16_t>(block + 0x1000), 0x0000), &next_64k, 1);
    check_word("far_write_block wraps at FFFFh", far_read8(make_far(block, 0x0000)), 0x11);
    report(far_matches_block(make_far(block, 0xFFFF), across_the_wrap, 2), "far_matches_block wraps at FFFFh");
    check_word("far_read16 wraps at FFFFh", far_read16(make_far(block, 0xFFFF)), 0x1122);
    check_word("far_read16 across a paragraph", far_read16(make_far(static_cast<uint16_t>(block + 0x0FFF), 0x000F)),
               0x3322);
    r = dos_block(0x4900);
    r.es = block;
    call_interrupt(0x21, r);
    report(!carry_set(r), "INT 21h AH=49h frees it");
}

bool inside_heap(const void* p, uint16_t size) {
    uint16_t at = near_offset(p);
    return at >= near_offset(__heap_start) && static_cast<uint32_t>(at) + size <= near_offset(__heap_end);
}

void check_heap() {
    check_word("heap region is 16 KiB", static_cast<uint16_t>(near_offset(__heap_end) - near_offset(__heap_start)),
               16384);
    uint8_t* a = static_cast<uint8_t*>(heap_alloc(8192));
    uint8_t* b = static_cast<uint8_t*>(heap_alloc(4096));
    report(a != nullptr && b != nullptr && inside_heap(a, 8192) && inside_heap(b, 4096),
           "heap: 8192 + 4096 bytes inside the heap region");
    report(heap_alloc(8192) == nullptr, "heap: a second 8192 does not fit beside them");
    if (a == nullptr || b == nullptr) {
        return;
    }
    for (uint16_t i = 0; i < 8192; ++i) {
        a[i] = static_cast<uint8_t>(i * 7);
    }
    for (uint16_t i = 0; i < 4096; ++i) {
        b[i] = static_cast<uint8_t>(~i);
    }
    bool intact = true;
    for (uint16_t i = 0; i < 8192; ++i) {
        intact = intact && a[i] == static_cast<uint8_t>(i * 7);
    }
    report(intact, "heap: blocks do not overlap");
    heap_free(b);
    heap_free(a);
    heap_free(nullptr);
    uint8_t* whole = static_cast<uint8_t*>(heap_alloc(16384 - HEAP_ARENA_HEADER));
    report(whole != nullptr && inside_heap(whole, 16384 - HEAP_ARENA_HEADER),
           "heap: freed blocks merge into the whole heap again");
    heap_free(whole);
}

void check_runtime() {
    // Run-time operands, so that the division helpers are really called.
    volatile uint64_t big = 0xFFFFFFFFFFFFFFFFull;
    volatile uint64_t ten = 10;
    volatile uint64_t odd = 0x100000001ull;
    volatile int64_t minus_seven = -7;
    volatile int64_t two = 2;
    report(big / ten == 1844674407370955161ull && big % ten == 5, "__udivdi3 / __umoddi3");
    report(big / odd == 0xFFFFFFFFull && big % odd == 0, "64-bit divisor above 32 bits");
    report(minus_seven / two == -3 && minus_seven % two == -1, "__divdi3 / __moddi3 truncate toward zero");
    char buffer[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
    __builtin_memmove(buffer + 2, buffer, 5);
    report(__builtin_memcmp(buffer, "ababcdeh", 8) == 0, "memmove with overlap");
}

}  // namespace

extern "C" void seamtest_main() {
    check_startup();
    install_hooks();
    check_preset_flags();
    for (int i = 0; i < HOOK_COUNT; ++i) {
        if (hooks[i].handler == seam_rotate_handler) {
            check_rotate(hooks[i].number);
        }
    }
    check_flags_in_and_out();
    check_clobbered_high_words();
    restore_hooks();
    check_bios_and_dos();
    check_psp();
    check_far_memory();
    check_heap();
    check_runtime();

    if (!report_summary("SEAMTEST")) {
        program_exit(1);
    }
    // Returning tests start-up's own exit with code 0.
}

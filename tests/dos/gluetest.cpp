// GLUETEST.EXE: checks the assembly glue of the DOS side against the
// calling convention that platform/dos/glue.h declares, and the table of
// INT stubs through which the interrupt glue issues every number.
// Meant for the emulated runner (tests/dos/run-gluetest.sh), which answers
// INT 13h and INT 21h from the simulated PC and returns every other
// interrupt with the registers as they came: a stub that issued another
// number than its own would stop the run as a CPU fault, and the call log
// shows each number with its registers.
//
// One "PASS name" or "FAIL name: detail" line per check, then
// "GLUETEST: n passed, m failed"; exit code 0 when every check passed.
#include <stdint.h>

#include "platform/dos/glue.h"
#include "platform/machine.h"
#include "tests/dos/check_lines.h"

extern "C" {
DOS_ASSEMBLY_CALL uint32_t convention_probe(uint32_t routine, uint32_t count, uint32_t first, uint32_t second);
DOS_ASSEMBLY_CALL void bad_pops_arguments();
DOS_ASSEMBLY_CALL void bad_clobbers();
void gluetest_main();
}

namespace {

// The scenario (tests/dos/gluetest.json) answers this INT 13h function
// with carry clear, BP = 1234h, SI = 5A5Ah, DI = A5A5h, DS = 0000h and
// ES = FFFFh, as a handler that uses BP, DS and ES freely might.
constexpr uint8_t CLOBBERING_FUNCTION = 0x7E;

// Interrupts the sweep leaves out: the two the simulated PC answers, the
// DOS absolute disk write that call_interrupt refuses, and INT 06h, at
// which the CPU emulator stops as at an invalid opcode (it does not tell
// the software interrupt from the fault of the same number).
bool swept(uint8_t n) { return n != 0x06 && n != 0x13 && n != 0x21 && n != 0x26; }

constexpr uint16_t SWEEP_ROUNDS = 40;

// The near offset of a routine or an object, as a 4-byte argument slot.
template <typename T>
uint32_t offset_of(T* p) {
    return static_cast<uint16_t>(reinterpret_cast<uintptr_t>(p));
}

Text probe_detail(uint32_t bits) {
    Text t = text_from("broken promises ");
    append_hex(t, bits, 4);
    text_append(t, " (1 ESP, 2 EBX, 4 ESI, 8 EDI, 10 EBP, 20 DF, 40 DS, 80 ES, 100 SS)");
    return t;
}

// Register arguments: nothing pushed, the number in EAX, the block in EDX.
uint32_t probe_interrupt_glue(uint32_t number, RegisterBlock& regs) {
    return convention_probe(offset_of(dos_interrupt_glue), 0, number, offset_of(&regs));
}

void check_probe_notices_broken_routines() {
    uint32_t pops = convention_probe(offset_of(bad_pops_arguments), 2, 0, 0);
    report(pops == 0x01, "probe: a routine that pops its arguments breaks ESP", probe_detail(pops));
    uint32_t clobbers = convention_probe(offset_of(bad_clobbers), 0, 0, 0);
    report(clobbers == (0x02 | 0x04 | 0x20 | 0x80), "probe: EBX, ESI, DF and ES changed are seen",
           probe_detail(clobbers));
}

void check_interrupt_glue_convention() {
    // A handler without a model returns everything as it came.
    RegisterBlock r = dos_block(0x0001);
    r.bx = 0x2222;
    uint32_t bits = probe_interrupt_glue(0x60, r);
    report(bits == 0, "dos_interrupt_glue: arguments in EAX and EDX, nothing popped, EBX ESI EDI EBP DF DS ES SS kept",
           probe_detail(bits));
    report(r.ax == 0x0001 && r.bx == 0x2222, "dos_interrupt_glue: the block given in EDX is the one used");

    // Only the low byte of the number (EAX) counts.
    r = dos_block(0x0002);
    bits = probe_interrupt_glue(0xFFFFFF61, r);
    report(bits == 0 && r.ax == 0x0002, "dos_interrupt_glue: number FFFFFF61h issues INT 61h", probe_detail(bits));

    // A handler that returns other BP, SI, DI, DS and ES: the glue finds
    // the block again and hands back every register.
    r = dos_block(static_cast<uint16_t>(CLOBBERING_FUNCTION << 8));
    r.bp = 0x1111;
    r.ds = 0x2222;
    r.es = 0x3333;
    bits = probe_interrupt_glue(0x13, r);
    report(bits == 0, "dos_interrupt_glue: kept across a handler that changes BP, DS and ES", probe_detail(bits));
    Text got = text_from("bp si di ds es cf =");
    const uint16_t words[] = {r.bp, r.si, r.di, r.ds, r.es, static_cast<uint16_t>(r.flags & FLAG_CARRY)};
    for (uint16_t w : words) {
        text_append_char(got, ' ');
        append_hex(got, w, 4);
    }
    report(r.bp == 0x1234 && r.si == 0x5A5A && r.di == 0xA5A5 && r.ds == 0x0000 && r.es == 0xFFFF && !carry_set(r),
           "dos_interrupt_glue: the handler's BP SI DI DS ES and carry reach the block", got);
}

// Every interrupt number in changing orders, through call_interrupt as the
// programs call it: each block must come back as it went, carry included.
void check_sweep() {
    uint16_t calls = 0;
    uint16_t wrong = 0;
    Text first_wrong = empty_text();
    for (uint16_t round = 0; round < SWEEP_ROUNDS; ++round) {
        // An odd stride visits all 256 numbers once per round.
        uint8_t stride = static_cast<uint8_t>(2 * round + 1);
        for (uint16_t k = 0; k < 256; ++k) {
            uint8_t n = static_cast<uint8_t>(k * stride + round * 7);
            if (!swept(n)) continue;
            uint16_t high = static_cast<uint16_t>(n << 8);
            RegisterBlock in;
            in.ax = static_cast<uint16_t>(high | round);
            in.bx = static_cast<uint16_t>(high | 0x11);
            in.cx = static_cast<uint16_t>(high | 0x22);
            in.dx = static_cast<uint16_t>(high | 0x33);
            in.bp = static_cast<uint16_t>(high | 0x44);
            in.si = static_cast<uint16_t>(high | 0x55);
            in.di = static_cast<uint16_t>(high | 0x66);
            in.ds = static_cast<uint16_t>(high | 0x77);
            in.es = static_cast<uint16_t>(high | 0x88);
            in.flags = preset_flags();
            if (round % 2 == 1) in.flags = static_cast<uint16_t>(in.flags & ~FLAG_CARRY);
            RegisterBlock r = in;
            call_interrupt(n, r);
            ++calls;
            bool same = r.ax == in.ax && r.bx == in.bx && r.cx == in.cx && r.dx == in.dx && r.bp == in.bp &&
                        r.si == in.si && r.di == in.di && r.ds == in.ds && r.es == in.es &&
                        carry_set(r) == carry_set(in);
            if (!same && wrong++ == 0) {
                first_wrong = text_from("first at INT ");
                append_hex(first_wrong, n, 2);
                text_append(first_wrong, "h round ");
                append_decimal(first_wrong, round);
                text_append(first_wrong, ", AX back ");
                append_hex(first_wrong, r.ax, 4);
            }
        }
    }
    Text name = text_from("call_interrupt: ");
    append_decimal(name, calls);
    text_append(name, " calls over every number, each block back as loaded");
    report(wrong == 0, name, first_wrong);
}

// The disk-write guard sits in front of the glue: a refused call comes
// back as an unknown function and never reaches the interrupt (the call
// log of the run shows none).
void check_guard() {
    struct Refused {
        uint8_t number;
        uint16_t ax;
    };
    const Refused refused[] = {{0x13, 0x0301}, {0x13, 0x4300}, {0x40, 0x0501}, {0x26, 0x0000}};
    for (const Refused& c : refused) {
        RegisterBlock r = dos_block(c.ax);
        r.flags = static_cast<uint16_t>(r.flags & ~FLAG_CARRY);
        call_interrupt(c.number, r);
        Text name = text_from("guard: INT ");
        append_hex(name, c.number, 2);
        text_append(name, "h AX=");
        append_hex(name, c.ax, 4);
        text_append(name, " refused as an unknown function");
        report(carry_set(r) && r.ax == static_cast<uint16_t>(0x0100 | (c.ax & 0xFF)), name,
               got_want(r.ax, static_cast<uint16_t>(0x0100 | (c.ax & 0xFF)), 4));
    }
}

}  // namespace

extern "C" void gluetest_main() {
    check_probe_notices_broken_routines();
    check_interrupt_glue_convention();
    check_sweep();
    check_guard();
    if (!report_summary("GLUETEST")) program_exit(1);
}

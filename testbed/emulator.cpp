#include "testbed/emulator.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "testbed/unicorn_page_sets.h"

namespace testbed {

namespace {

// ---------------------------------------------------------------- MZ header

constexpr size_t MZ_HEADER_SIZE = 0x1C;  // the formatted part, up to the overlay number
constexpr uint16_t MZ_PAGE = 512;

uint16_t word_at(const std::vector<uint8_t>& file, size_t offset) {
    return static_cast<uint16_t>(file[offset] | (file[offset + 1] << 8));
}

std::string hex(uint32_t value, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, static_cast<unsigned>(value));
    return buf;
}

std::string address_text(uint16_t segment, uint16_t offset) {
    return hex(segment, 4) + ":" + hex(offset, 4);
}

// ------------------------------------------------------ processor generations

constexpr int CPU_8086 = 86;
constexpr int CPU_286 = 286;
constexpr int CPU_386 = 386;

constexpr uint16_t FLAGS_HIGH_NIBBLE = 0xF000;  // IOPL (12-13), NT (14), bit 15
constexpr uint32_t FLAGS_AT_START = 0x0202;     // IF set, as DOS starts a program

bool is_8086_prefix(uint8_t b) {
    switch (b) {
        case 0x26: case 0x2E: case 0x36: case 0x3E:  // ES: CS: SS: DS:
        case 0xF0: case 0xF2: case 0xF3:             // LOCK REPNE REP
            return true;
        default:
            return false;
    }
}

struct Decoded {
    int needs = CPU_8086;  // the first processor that has the instruction
    bool pushf = false;    // PUSHF (16-bit)
    bool rep_string = false;
};

// Looks at the prefixes and opcode of the instruction at `linear`: enough
// to tell 8086, 286 and 386 instructions apart in real mode, where every
// 386 addition needs an operand- or address-size prefix, an FS:/GS:
// prefix or a 0Fh opcode the 286 does not have.
Decoded decode(const uint8_t* memory, uint32_t linear) {
    Decoded d;
    bool rep = false;
    for (int i = 0; i < 15; ++i) {
        uint8_t b = memory[(linear + i) % MEMORY_SIZE];
        if (is_8086_prefix(b)) {
            rep = rep || b == 0xF2 || b == 0xF3;
            continue;
        }
        if (b >= 0x64 && b <= 0x67) {  // FS: GS: operand size, address size
            d.needs = CPU_386;
            continue;  // the opcode may still be a string instruction
        }
        if (b == 0x0F) {
            // On the 8086 0Fh is POP CS; the 286 has 0F 00-03, 05, 06
            // (descriptor tables, LAR, LSL, LOADALL, CLTS).
            uint8_t second = memory[(linear + i + 1) % MEMORY_SIZE];
            bool is_286 = second <= 0x03 || second == 0x05 || second == 0x06;
            d.needs = std::max(d.needs, is_286 ? CPU_286 : CPU_386);
            return d;
        }
        // PUSHA POPA BOUND ARPL, PUSH imm, IMUL imm, INS/OUTS, shifts by
        // an immediate count, ENTER LEAVE: 186/286 additions.
        if ((b >= 0x60 && b <= 0x63) || (b >= 0x68 && b <= 0x6F) || b == 0xC0 || b == 0xC1 || b == 0xC8 ||
            b == 0xC9) {
            d.needs = std::max(d.needs, CPU_286);
        }
        d.pushf = b == 0x9C && d.needs == CPU_8086;
        bool string_op = (b >= 0xA4 && b <= 0xA7) || (b >= 0xAA && b <= 0xAF) || (b >= 0x6C && b <= 0x6F);
        d.rep_string = rep && string_op;
        return d;
    }
    return d;
}

const char* fault_name(uint32_t n) {
    switch (n) {
        case 0: return "divide error";
        case 1: return "debug trap";
        case 3: return "breakpoint (INT3)";
        case 4: return "overflow (INTO)";
        case 5: return "BOUND range exceeded";
        case 6: return "invalid opcode";
        case 7: return "no coprocessor";
        case 8: return "double fault";
        case 12: return "stack fault";
        case 13: return "general protection";
        case 16: return "coprocessor error";
        case 17: return "alignment check";
        default: return "processor exception";
    }
}

// -------------------------------------------------------------- the run

struct Engine {
    uc_engine* uc = nullptr;
    ~Engine() {
        if (uc) uc_close(uc);
    }
};

struct Run {
    SimulatedPc& pc;
    const EmulationOptions& options;
    uc_engine* uc = nullptr;
    uint8_t* memory = nullptr;

    // The load module: the program's code lives here. BIOS and DOS write
    // memory behind the emulator's back, so a write that lands on code the
    // emulator has already translated must drop that translation.
    uint32_t module_start = 0;
    uint32_t module_size = 0;
    std::vector<uint8_t> module_before;

    bool counting = false;
    uint64_t executed = 0;
    uint64_t last_address = UINT64_MAX;
    bool limit_reached = false;

    bool pushf_pending = false;
    uint32_t pushf_slot = 0;  // linear address of the FLAGS word PUSHF stored

    uint64_t interrupts = 0;

    uint32_t block_first = 0;  // the program's memory block, linear [first, end)
    uint32_t block_end = 0;
    std::string stray_store;   // the first store outside the allowed memory

    uc_mem_type unmapped_type = UC_MEM_READ;
    uint64_t unmapped_address = 0;
    int unmapped_size = 0;

    std::exception_ptr error;

    Run(SimulatedPc& p, const EmulationOptions& o) : pc(p), options(o) {}

    uint16_t reg16(int id) const {
        uint16_t v = 0;
        uc_reg_read(uc, id, &v);
        return v;
    }
    void set_reg16(int id, uint16_t v) { uc_reg_write(uc, id, &v); }
    uint32_t eflags() const {
        uint32_t v = 0;
        uc_reg_read(uc, UC_X86_REG_EFLAGS, &v);
        return v;
    }

    std::string here() const { return address_text(reg16(UC_X86_REG_CS), reg16(UC_X86_REG_IP)); }

    void fail(const std::string& why) {
        pc.stop(StopReason::fault, why);
        uc_emu_stop(uc);
    }

    // The FLAGS word as the pretended processor would have stored it.
    uint16_t pretended_flags(uint16_t flags) const {
        switch (options.pretend_cpu) {
            case CPU_8086: return static_cast<uint16_t>(flags | FLAGS_HIGH_NIBBLE);
            case CPU_286: return static_cast<uint16_t>(flags & ~FLAGS_HIGH_NIBBLE);
            default: return flags;
        }
    }

    void patch_pushed_flags() {
        uint16_t stored = static_cast<uint16_t>(memory[pushf_slot] | (memory[(pushf_slot + 1) % MEMORY_SIZE] << 8));
        stored = pretended_flags(stored);
        memory[pushf_slot] = static_cast<uint8_t>(stored);
        memory[(pushf_slot + 1) % MEMORY_SIZE] = static_cast<uint8_t>(stored >> 8);
        pushf_pending = false;
    }

    void on_instruction(uint64_t address) {
        // The PUSHF before this instruction has stored its FLAGS image.
        if (pushf_pending) patch_pushed_flags();
        Decoded d = decode(memory, static_cast<uint32_t>(address));
        if (options.pretend_cpu != 0) {
            if (d.needs > options.pretend_cpu) {
                fail(std::string("instruction at ") + here() +
                     (options.pretend_cpu == CPU_8086 ? " needs a 286 or later (the pretended CPU is an 8086)"
                                                      : " needs a 386 (the pretended CPU is a 286)"));
                return;
            }
            if (d.pushf) {
                pushf_pending = true;
                pushf_slot = linear_address(reg16(UC_X86_REG_SS), static_cast<uint16_t>(reg16(UC_X86_REG_SP) - 2));
            }
        }
        if (counting) {
            // The emulator comes back to a REP string instruction once per
            // repetition; it is one instruction.
            if (d.rep_string && address == last_address) return;
            last_address = address;
            if (options.instruction_limit != 0 && executed == options.instruction_limit) {
                limit_reached = true;
                uc_emu_stop(uc);  // before this instruction runs
                return;
            }
            ++executed;
        }
    }

    CpuRegisters read_registers() const {
        CpuRegisters r;
        r.ax = reg16(UC_X86_REG_AX);
        r.bx = reg16(UC_X86_REG_BX);
        r.cx = reg16(UC_X86_REG_CX);
        r.dx = reg16(UC_X86_REG_DX);
        r.bp = reg16(UC_X86_REG_BP);
        r.si = reg16(UC_X86_REG_SI);
        r.di = reg16(UC_X86_REG_DI);
        r.ds = reg16(UC_X86_REG_DS);
        r.es = reg16(UC_X86_REG_ES);
        r.flags = pretended_flags(static_cast<uint16_t>(eflags()));
        return r;
    }

    void write_registers(const CpuRegisters& r) {
        set_reg16(UC_X86_REG_AX, r.ax);
        set_reg16(UC_X86_REG_BX, r.bx);
        set_reg16(UC_X86_REG_CX, r.cx);
        set_reg16(UC_X86_REG_DX, r.dx);
        set_reg16(UC_X86_REG_BP, r.bp);
        set_reg16(UC_X86_REG_SI, r.si);
        set_reg16(UC_X86_REG_DI, r.di);
        // In real mode a segment register write also loads the segment
        // base (selector * 16).
        set_reg16(UC_X86_REG_DS, r.ds);
        set_reg16(UC_X86_REG_ES, r.es);
        uint32_t before = eflags();
        uint32_t after = (before & 0xFFFF0000u) | r.flags;
        // IOPL and NT stay as the processor holds them: the pretended view
        // of bits 12-15 is for reading only.
        if (options.pretend_cpu != 0) after = (after & ~uint32_t{FLAGS_HIGH_NIBBLE}) | (before & FLAGS_HIGH_NIBBLE);
        uc_reg_write(uc, UC_X86_REG_EFLAGS, &after);
    }

    void forget_changed_code() {
        const uint8_t* now = memory + module_start;
        const uint8_t* before = module_before.data();
        if (module_size == 0 || std::memcmp(before, now, module_size) == 0) return;
        auto first = std::mismatch(before, before + module_size, now);
        if (first.first == before + module_size) return;
        size_t lo = static_cast<size_t>(first.first - before);
        size_t hi = module_size;
        while (hi > lo && before[hi - 1] == now[hi - 1]) --hi;
        uc_ctl_remove_cache(uc, module_start + lo, module_start + hi);
    }

    void on_interrupt(uint32_t number) {
        if (pushf_pending) patch_pushed_flags();
        uint16_t cs = reg16(UC_X86_REG_CS);
        uint16_t ip = reg16(UC_X86_REG_IP);
        // A software interrupt leaves IP past its CD nn; a fault leaves IP at
        // the faulting instruction, a trap (INT3 CC, INTO CE, single step)
        // past the instruction that trapped.
        uint8_t op = memory[linear_address(cs, static_cast<uint16_t>(ip - 2))];
        uint8_t operand = memory[linear_address(cs, static_cast<uint16_t>(ip - 1))];
        if (op != 0xCD || operand != number) {
            uint16_t at = ip;
            if ((number == 3 && operand == 0xCC) || (number == 4 && operand == 0xCE)) at = static_cast<uint16_t>(ip - 1);
            fail("CPU fault " + std::to_string(number) + " at " + address_text(cs, at) + " (" + fault_name(number) + ")");
            return;
        }
        CpuRegisters regs = read_registers();
        std::copy(memory + module_start, memory + module_start + module_size, module_before.begin());
        ++interrupts;
        pc.interrupt(static_cast<uint8_t>(number), regs);
        if (options.after_interrupt) options.after_interrupt(static_cast<uint8_t>(number), regs);
        forget_changed_code();
        write_registers(regs);
        if (pc.take_break()) call_break_handler(cs, ip);
        if (pc.stop_reason() != StopReason::running) uc_emu_stop(uc);
    }

    // DOS found Ctrl-Break pending at the INT 21h that ends at cs:ip and
    // calls INT 23h instead of carrying it out: FLAGS, CS and the address
    // of that INT on the stack (an IRET issues the call again), IF and TF
    // cleared, CS:IP from the vector.
    void call_break_handler(uint16_t cs, uint16_t ip) {
        constexpr uint32_t BREAK_VECTOR = 0x23 * 4;
        constexpr uint32_t INTERRUPT_AND_TRAP = 0x0300;
        const uint16_t ss = reg16(UC_X86_REG_SS);
        uint16_t sp = reg16(UC_X86_REG_SP);
        const uint32_t flags = eflags();
        const uint16_t frame[3] = {static_cast<uint16_t>(ip - 2), cs, static_cast<uint16_t>(flags)};
        for (uint16_t word : {frame[2], frame[1], frame[0]}) {
            sp = static_cast<uint16_t>(sp - 2);
            const uint32_t at = linear_address(ss, sp);
            memory[at] = static_cast<uint8_t>(word);
            memory[(at + 1) % MEMORY_SIZE] = static_cast<uint8_t>(word >> 8);
        }
        set_reg16(UC_X86_REG_SP, sp);
        const uint32_t cleared = flags & ~INTERRUPT_AND_TRAP;
        uc_reg_write(uc, UC_X86_REG_EFLAGS, &cleared);
        set_reg16(UC_X86_REG_CS, static_cast<uint16_t>(memory[BREAK_VECTOR + 2] | (memory[BREAK_VECTOR + 3] << 8)));
        set_reg16(UC_X86_REG_IP, static_cast<uint16_t>(memory[BREAK_VECTOR] | (memory[BREAK_VECTOR + 1] << 8)));
    }

    bool allowed_store(uint64_t address, int size) const {
        const uint64_t end = address + static_cast<uint64_t>(size);
        if (address >= block_first && end <= block_end) return true;
        for (const SimulatedPc::Block& b : pc.dos_blocks()) {
            if (address >= b.first && end <= b.end) return true;
        }
        return false;
    }

    void on_store(uint64_t address, int size) {
        if (!stray_store.empty() || allowed_store(address, size)) return;
        char where[32];
        std::snprintf(where, sizeof where, "%05llX", static_cast<unsigned long long>(address));
        stray_store = "store outside the program's memory: " + std::to_string(size) + " bytes at " + where + " by " + here();
        uc_emu_stop(uc);
    }

    bool on_unmapped(uc_mem_type type, uint64_t address, int size) {
        unmapped_type = type;
        unmapped_address = address;
        unmapped_size = size;
        return false;  // stop the emulation
    }

    std::string unmapped_text() const {
        const char* what = unmapped_type == UC_MEM_FETCH_UNMAPPED ? "instruction fetch"
                           : unmapped_type == UC_MEM_WRITE_UNMAPPED ? "write"
                                                                     : "read";
        return std::string("memory access outside the PC's memory: ") + what + " of " + std::to_string(unmapped_size) +
               " bytes at linear " + hex(static_cast<uint32_t>(unmapped_address), 6) + "h (running near " + here() + ")";
    }
};

// Callbacks from the emulator: C code, so no exception may pass through it.
void hook_code(uc_engine*, uint64_t address, uint32_t, void* user) {
    Run& run = *static_cast<Run*>(user);
    try {
        run.on_instruction(address);
    } catch (...) {
        run.error = std::current_exception();
        uc_emu_stop(run.uc);
    }
}

void hook_interrupt(uc_engine*, uint32_t number, void* user) {
    Run& run = *static_cast<Run*>(user);
    try {
        run.on_interrupt(number);
    } catch (...) {
        run.error = std::current_exception();
        uc_emu_stop(run.uc);
    }
}

void hook_store(uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* user) {
    static_cast<Run*>(user)->on_store(address, size);
}

bool hook_unmapped(uc_engine*, uc_mem_type type, uint64_t address, int size, int64_t, void* user) {
    return static_cast<Run*>(user)->on_unmapped(type, address, size);
}

void check(uc_err err, const char* what) {
    if (err != UC_ERR_OK) throw std::runtime_error(std::string("Unicorn: ") + what + ": " + uc_strerror(err));
}

// The callbacks a run registers, each taking its user data as it comes.
struct HookFunctions {
    void* interrupt;
    void* unmapped;
    void* store;
    void* code;
};

const HookFunctions RUN_HOOKS = {reinterpret_cast<void*>(hook_interrupt), reinterpret_cast<void*>(hook_unmapped),
                                 reinterpret_cast<void*>(hook_store), reinterpret_cast<void*>(hook_code)};

// The same callbacks for an engine kept across runs: its user data is the
// slot that points to the run under way.
void slot_interrupt(uc_engine* uc, uint32_t number, void* slot) { hook_interrupt(uc, number, *static_cast<Run**>(slot)); }
bool slot_unmapped(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value, void* slot) {
    return hook_unmapped(uc, type, address, size, value, *static_cast<Run**>(slot));
}
void slot_store(uc_engine* uc, uc_mem_type type, uint64_t address, int size, int64_t value, void* slot) {
    hook_store(uc, type, address, size, value, *static_cast<Run**>(slot));
}
void slot_code(uc_engine* uc, uint64_t address, uint32_t size, void* slot) {
    hook_code(uc, address, size, *static_cast<Run**>(slot));
}

const HookFunctions SLOT_HOOKS = {reinterpret_cast<void*>(slot_interrupt), reinterpret_cast<void*>(slot_unmapped),
                                  reinterpret_cast<void*>(slot_store), reinterpret_cast<void*>(slot_code)};

// The hooks every run needs and those its options ask for.
void add_hooks(uc_engine* uc, void* user, const EmulationOptions& options, const HookFunctions& f) {
    uc_hook hook;
    check(uc_hook_add(uc, &hook, UC_HOOK_INTR, f.interrupt, user, 1, 0), "interrupt hook");
    check(uc_hook_add(uc, &hook, UC_HOOK_MEM_UNMAPPED, f.unmapped, user, 1, 0), "memory hook");
    if (options.check_stores) check(uc_hook_add(uc, &hook, UC_HOOK_MEM_WRITE, f.store, user, 1, 0), "store hook");
    bool per_instruction = options.count_instructions || options.pretend_cpu != 0;
    if (per_instruction) check(uc_hook_add(uc, &hook, UC_HOOK_CODE, f.code, user, 1, 0), "instruction hook");
}

void check_options(const EmulationOptions& options) {
    // Every program that opens an engine gets the test bed's page sets for
    // the library's store path; naming them here links them in.
    static_cast<void>(unicorn_page_sets_replaced());
    if (options.pretend_cpu != 0 && options.pretend_cpu != CPU_8086 && options.pretend_cpu != CPU_286) {
        throw std::invalid_argument("pretend_cpu must be 0, 86 or 286, not " + std::to_string(options.pretend_cpu));
    }
}

// The fields of `run` that depend on the program loaded at its PSP.
void prepare_run(Run& run, const MzImage& exe) {
    uint16_t psp = run.pc.psp_segment();
    run.memory = run.pc.memory();
    run.module_start = linear_address(static_cast<uint16_t>(psp + 0x10), 0);
    run.module_size = static_cast<uint32_t>(exe.load_module.size());
    run.module_before.resize(run.module_size);
    run.counting = run.options.count_instructions;
    run.block_first = linear_address(psp, 0);
    run.block_end = (uint32_t{psp} + exe.block_paragraphs()) << 4;
}

// Starts the loaded program on the engine of `run` with the registers DOS
// gives an EXE and runs it until it stops; every way the emulator can stop
// ends as pc.stop.
void start_program(Run& run, const MzImage& exe, EmulationResult& result) {
    // The registers as DOS starts an EXE: CS:IP and SS:SP from the header,
    // relative to the load segment, DS = ES = PSP.
    uint16_t psp = run.pc.psp_segment();
    uint16_t load_segment = static_cast<uint16_t>(psp + 0x10);
    uint16_t cs = static_cast<uint16_t>(load_segment + exe.cs);
    run.set_reg16(UC_X86_REG_CS, cs);
    run.set_reg16(UC_X86_REG_SS, static_cast<uint16_t>(load_segment + exe.ss));
    run.set_reg16(UC_X86_REG_SP, exe.sp);
    run.set_reg16(UC_X86_REG_DS, psp);
    run.set_reg16(UC_X86_REG_ES, psp);
    uint32_t flags = FLAGS_AT_START;
    uc_reg_write(run.uc, UC_X86_REG_EFLAGS, &flags);

    // In 16-bit mode uc_emu_start takes linear addresses. No code runs at
    // the end address; the emulator's own instruction count bounds the run
    // unless the instruction hook counts.
    uint64_t begin = linear_address(cs, exe.ip);
    size_t count = run.counting ? 0 : static_cast<size_t>(run.options.instruction_limit);
    uc_err err = uc_emu_start(run.uc, begin, UINT64_MAX, 0, count);

    result.instructions = run.executed;
    result.interrupts = run.interrupts;
    if (run.error) std::rethrow_exception(run.error);
    if (!run.stray_store.empty() && run.pc.stop_reason() == StopReason::running) {
        run.pc.stop(StopReason::fault, run.stray_store);
    }
    if (run.pc.stop_reason() != StopReason::running) return;

    switch (err) {
        case UC_ERR_OK: {
            // Stopped by the count, or by HLT, which leaves IP past its F4.
            uint16_t ip = run.reg16(UC_X86_REG_IP);
            uint16_t cs_now = run.reg16(UC_X86_REG_CS);
            // The instruction hook knows whether the count ran out; the
            // emulator's own count does not say, so then an F4 byte just
            // before IP is taken for HLT.
            bool halted = run.counting ? !run.limit_reached
                                       : run.memory[linear_address(cs_now, static_cast<uint16_t>(ip - 1))] == 0xF4;
            if (halted) {
                run.pc.stop(StopReason::fault,
                            "CPU halted (HLT) at " + address_text(cs_now, static_cast<uint16_t>(ip - 1)));
            } else {
                run.pc.stop(StopReason::fault, "instruction limit of " +
                                                   std::to_string(run.options.instruction_limit) + " reached at " +
                                                   run.here());
            }
            break;
        }
        case UC_ERR_INSN_INVALID:
            run.pc.stop(StopReason::fault, "CPU fault 6 at " + run.here() + " (invalid opcode)");
            break;
        case UC_ERR_READ_UNMAPPED:
        case UC_ERR_WRITE_UNMAPPED:
        case UC_ERR_FETCH_UNMAPPED:
            run.pc.stop(StopReason::fault, run.unmapped_text());
            break;
        default:
            run.pc.stop(StopReason::fault, std::string("emulator stopped: ") + uc_strerror(err) + " at " + run.here());
            break;
    }
}

}  // namespace

bool parse_mz(const std::vector<uint8_t>& file, MzImage& out, std::string& error) {
    if (file.size() < MZ_HEADER_SIZE) {
        error = "too short for an MZ header (" + std::to_string(file.size()) + " bytes)";
        return false;
    }
    // DOS takes either byte order of the signature.
    bool signature = (file[0] == 'M' && file[1] == 'Z') || (file[0] == 'Z' && file[1] == 'M');
    if (!signature) {
        error = "no MZ signature";
        return false;
    }
    MzImage m;
    m.bytes_in_last_page = word_at(file, 0x02);
    m.pages = word_at(file, 0x04);
    m.relocation_count = word_at(file, 0x06);
    m.header_paragraphs = word_at(file, 0x08);
    m.min_alloc = word_at(file, 0x0A);
    m.max_alloc = word_at(file, 0x0C);
    m.ss = word_at(file, 0x0E);
    m.sp = word_at(file, 0x10);
    m.checksum = word_at(file, 0x12);
    m.ip = word_at(file, 0x14);
    m.cs = word_at(file, 0x16);
    m.relocation_offset = word_at(file, 0x18);
    m.overlay = word_at(file, 0x1A);

    if (m.bytes_in_last_page >= MZ_PAGE) {
        error = "bytes in the last page (" + std::to_string(m.bytes_in_last_page) + ") must be below 512";
        return false;
    }
    if (m.pages == 0) {
        error = "the header gives an image of 0 pages";
        return false;
    }
    uint32_t image_size = uint32_t{m.pages} * MZ_PAGE;
    if (m.bytes_in_last_page != 0) image_size -= MZ_PAGE - m.bytes_in_last_page;
    uint32_t header_size = uint32_t{m.header_paragraphs} * 16;
    if (header_size < MZ_HEADER_SIZE || header_size > image_size) {
        error = "header size " + std::to_string(header_size) + " does not fit an image of " +
                std::to_string(image_size) + " bytes";
        return false;
    }
    if (image_size > file.size()) {
        error = "the header gives an image of " + std::to_string(image_size) + " bytes, the file has " +
                std::to_string(file.size());
        return false;
    }
    if (m.relocation_count != 0) {
        error = "the EXE has " + std::to_string(m.relocation_count) +
                " relocations; only relocation-free (tiny model) EXEs can be run";
        return false;
    }
    if (m.min_alloc == 0 && m.max_alloc == 0) {
        error = "minimum and maximum allocation 0 ask DOS to load the program high; not supported";
        return false;
    }
    m.load_module.assign(file.begin() + header_size, file.begin() + image_size);
    out = std::move(m);
    error.clear();
    return true;
}

bool load_exe(SimulatedPc& pc, const MzImage& exe) {
    if (pc.stop_reason() != StopReason::running) return false;
    // DOS gives the program a block from the PSP up; it must end where the
    // machine says the program's memory ends.
    uint16_t psp = pc.psp_segment();
    uint32_t block_end = uint32_t{psp} + exe.block_paragraphs();
    if (block_end > pc.program_block_end()) {
        pc.stop(StopReason::fault, "EXE does not fit: it needs " + hex(exe.block_paragraphs(), 4) +
                                       "h paragraphs from PSP " + hex(psp, 4) + "h up to " + hex(block_end, 5) +
                                       "h, the program's block ends at " + hex(pc.program_block_end(), 4) + "h");
        return false;
    }
    uint32_t module_start = linear_address(static_cast<uint16_t>(psp + 0x10), 0);
    std::copy(exe.load_module.begin(), exe.load_module.end(), pc.memory() + module_start);
    return true;
}

EmulationResult run_exe(SimulatedPc& pc, const MzImage& exe, const EmulationOptions& options) {
    EmulationResult result;
    if (pc.stop_reason() != StopReason::running) return result;
    check_options(options);
    if (!load_exe(pc, exe)) return result;
    uint8_t* memory = pc.memory();

    Run run(pc, options);
    prepare_run(run, exe);

    Engine engine;
    check(uc_open(UC_ARCH_X86, UC_MODE_16, &engine.uc), "open");
    run.uc = engine.uc;
    // The emulator works on the simulated PC's own memory.
    check(uc_mem_map_ptr(engine.uc, 0, MEMORY_SIZE, UC_PROT_ALL, memory), "map memory");

    add_hooks(engine.uc, &run, options, RUN_HOOKS);

    start_program(run, exe, result);
    return result;
}

// ------------------------------------------------- an engine kept across runs

struct ReusableEmulator::State {
    EmulationOptions options;
    uint8_t* memory = nullptr;
    uc_engine* uc = nullptr;
    uc_context* start = nullptr;  // the processor of the new engine
    Run* run = nullptr;           // the run under way, for the hooks

    ~State() {
        if (start) uc_context_free(start);
        if (uc) uc_close(uc);
    }
};

ReusableEmulator::ReusableEmulator(uint8_t* memory, const EmulationOptions& options) : state_(std::make_unique<State>()) {
    check_options(options);
    State& s = *state_;
    s.options = options;
    s.memory = memory;
    check(uc_open(UC_ARCH_X86, UC_MODE_16, &s.uc), "open");
    check(uc_mem_map_ptr(s.uc, 0, MEMORY_SIZE, UC_PROT_ALL, memory), "map memory");
    add_hooks(s.uc, &s.run, s.options, SLOT_HOOKS);
    check(uc_context_alloc(s.uc, &s.start), "allocate a processor context");
    check(uc_context_save(s.uc, s.start), "save the processor");
}

ReusableEmulator::~ReusableEmulator() = default;

EmulationResult ReusableEmulator::run_loaded(SimulatedPc& pc, const MzImage& exe) {
    EmulationResult result;
    if (pc.stop_reason() != StopReason::running) return result;
    State& s = *state_;
    if (pc.memory() != s.memory) throw std::invalid_argument("the machine does not use the emulator's memory");
    check(uc_context_restore(s.uc, s.start), "restore the processor");
    Run run(pc, s.options);
    prepare_run(run, exe);
    run.uc = s.uc;
    s.run = &run;
    struct Unhook {
        Run*& slot;
        ~Unhook() { slot = nullptr; }
    } unhook{s.run};
    start_program(run, exe, result);
    return result;
}

void ReusableEmulator::forget_code(uint32_t first, uint32_t end) {
    if (end > first) uc_ctl_remove_cache(state_->uc, first, end);
}

}  // namespace testbed

#if defined(__SANITIZE_ADDRESS__)
// Unicorn 2.0 never frees the code bitmaps it builds when a program writes
// to a page that holds translated code (every tiny-model program does:
// code and data share pages). LeakSanitizer would fail every run at exit.
// The report of used suppressions would end up in pcsim's standard error.
extern "C" const char* __lsan_default_suppressions() { return "leak:tb_invalidate_phys_page_fast\n"; }
extern "C" const char* __lsan_default_options() { return "print_suppressions=0"; }
#endif

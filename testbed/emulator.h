// The emulated runner: the real DOS executable (GEOMCHK.EXE, FDPTVIEW.EXE)
// run by the Unicorn CPU emulator in real mode against a simulated PC.
//
// The program's instructions run in the emulator; every software interrupt
// it issues (INT 13h, INT 21h, ...) is answered by SimulatedPc::interrupt,
// which stands for BIOS and DOS. The emulator and the simulated PC share the
// same memory, so what the program writes the BIOS sees and the other way
// round.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "testbed/simulated_pc.h"

namespace testbed {

// A DOS EXE as its MZ header describes it.
struct MzImage {
    // Header words, as stored.
    uint16_t bytes_in_last_page = 0;  // 0: the last 512-byte page is full
    uint16_t pages = 0;               // 512-byte pages of header + load module
    uint16_t relocation_count = 0;
    uint16_t header_paragraphs = 0;
    uint16_t min_alloc = 0;           // paragraphs needed beyond the load module
    uint16_t max_alloc = 0;
    uint16_t ss = 0;                  // relative to the load segment
    uint16_t sp = 0;
    uint16_t checksum = 0;
    uint16_t ip = 0;
    uint16_t cs = 0;                  // relative to the load segment
    uint16_t relocation_offset = 0;
    uint16_t overlay = 0;

    // The bytes DOS copies to the load segment (PSP + 10h).
    std::vector<uint8_t> load_module;

    uint32_t load_paragraphs() const {
        return static_cast<uint32_t>((load_module.size() + 15) / 16);
    }
    // The memory block the program asks DOS for, in paragraphs: the PSP
    // (10h), the load module and the minimum allocation.
    uint32_t block_paragraphs() const { return 0x10 + load_paragraphs() + min_alloc; }
};

// Reads an MZ executable. Refuses (false, with `error` saying why) a file
// that is not one, whose header contradicts its size, that needs
// relocations (the tiny-model EXEs here have none, and the runner applies
// none), or that asks DOS to load it high.
bool parse_mz(const std::vector<uint8_t>& file, MzImage& out, std::string& error);

// The default instruction limit of every emulated run (pcsim's too): far
// above the longest run of the programs (a linear search over a large disk
// takes a few million), low enough that a runaway ends in seconds.
constexpr uint64_t DEFAULT_INSTRUCTION_LIMIT = 1000000000;

struct EmulationOptions {
    // Ends a program that runs away: after this many instructions the run
    // stops as a fault ("instruction limit"). 0: no limit.
    uint64_t instruction_limit = DEFAULT_INSTRUCTION_LIMIT;
    // Count the instructions the program executed (every emulated
    // instruction is the program's: BIOS and DOS are host code). A string
    // instruction with a REP prefix counts once, however often it repeats.
    // Costs a callback per instruction; off, the run has none.
    bool count_instructions = false;
    // The processor the program is to believe it runs on, as the FLAGS
    // image it reads back after PUSHF shows it: 0 = a 386 or later (as
    // emulated), 86 = an 8086 (bits 12-15 always set), 286 = a 286 in real
    // mode (bits 12-15 always clear). Under 86 or 286 an instruction that
    // CPU does not have (an operand-size prefix, a 32-bit register, ...)
    // stops the run as a fault, so start-up code that is meant to run on
    // it is checked too. Costs a callback per instruction.
    int pretend_cpu = 0;
    // Stops the run as a fault at the first store of the program outside
    // its own memory block (image, heap, stack) and the DOS blocks it was
    // given: "store outside the program's memory: N bytes at LINEAR by
    // CS:IP". Costs a callback per store.
    bool check_stores = false;
    // Called after the simulated PC answered each software interrupt and
    // before the registers go back to the processor, e.g. by a test that
    // needs a handler with side effects of its own. May change memory and
    // the registers.
    std::function<void(uint8_t number, CpuRegisters& regs)> after_interrupt;
};

struct EmulationResult {
    // With count_instructions: the instructions the program executed
    // (including the one that faulted, if one did). Otherwise 0.
    uint64_t instructions = 0;
    // Software interrupts handed to the simulated PC.
    uint64_t interrupts = 0;
};

// Loads `exe` at (pc.psp_segment() + 10h):0000 and runs it until the
// simulated PC says it stopped (the program exited, a call hung) or the run
// goes wrong, which ends as pc.stop(StopReason::fault, why):
//   "EXE does not fit ..."                 the block ends above pc.program_block_end()
//   "CPU fault N at CS:IP (name)"          a processor exception: 0 divide error,
//                                          6 invalid opcode, 3 INT3, 4 INTO, ...
//   "CPU halted (HLT) at CS:IP"            HLT with no interrupt ever to come
//   "instruction limit of N reached at CS:IP"
//   "store outside the program's memory ..."   (check_stores only)
//   "memory access outside the PC's memory ..."
//   "instruction at CS:IP needs a 286 / 386 ..."   (pretend_cpu only)
// On return pc.stop_reason() is never StopReason::running.
// Does nothing when the machine has already stopped.
EmulationResult run_exe(SimulatedPc& pc, const MzImage& exe, const EmulationOptions& options = {});


// Places `exe` in memory at (pc.psp_segment() + 10h):0000 as DOS loads it.
// False, with pc stopped as a fault ("EXE does not fit ..."), when its block
// ends above pc.program_block_end(), or when the machine has stopped.
bool load_exe(SimulatedPc& pc, const MzImage& exe);

// One emulator kept for many runs, over one memory buffer that every
// machine it runs must use as its memory (SimulatedPc::exchange_memory).
// The hooks of `options` stay in place, and so does the code the emulator
// translated: a later run that executes the same bytes at the same place
// runs it without translating it again. Each run starts with the processor
// of a new engine (saved when this one was opened), so it ends as run_exe
// would. A caller that changes memory where code may have run drops that
// code with forget_code.
class ReusableEmulator {
public:
    // `memory`: MEMORY_SIZE bytes that outlive the emulator.
    ReusableEmulator(uint8_t* memory, const EmulationOptions& options);
    ~ReusableEmulator();
    ReusableEmulator(const ReusableEmulator&) = delete;
    ReusableEmulator& operator=(const ReusableEmulator&) = delete;

    // Runs `exe`, already placed by load_exe in `pc`, whose memory() must
    // be the emulator's memory; from there on as run_exe does.
    EmulationResult run_loaded(SimulatedPc& pc, const MzImage& exe);

    // Drops the code translated from linear [first, end), for bytes that
    // changed there behind the emulator's back.
    void forget_code(uint32_t first, uint32_t end);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace testbed

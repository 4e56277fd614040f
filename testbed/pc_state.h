// Inner state of the simulated PC, shared by its service files
// (simulated_pc.cpp, dos_services.cpp, bios_disk.cpp). Not for runners.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testbed/drive_media.h"
#include "testbed/drive_params.h"
#include "testbed/simulated_pc.h"

namespace testbed {

// Register values a scenario forces into a BIOS answer. Every field left
// empty keeps what the model computed.
struct RegisterOverride {
    std::optional<bool> carry;
    std::map<std::string, uint16_t> words;  // "ax" .. "es"
    std::map<std::string, uint8_t> bytes;   // "ah" .. "dl"
    bool untouched = false;                 // return the registers as they came in
};

// One scripted BIOS answer: which call it matches and what it returns.
struct ScriptedAnswer {
    uint8_t function = 0;             // AH of the call
    std::optional<uint8_t> drive;     // DL of the call; empty matches any drive
    std::optional<uint64_t> nth;      // only the nth such call (1-based); empty: every call
    RegisterOverride result;
};

struct Geometry {
    uint32_t cylinders = 0;
    uint32_t heads = 0;
    uint32_t sectors = 0;
};

// A handler that writes `bytes` bytes of `fill` past the end of what a
// successful call of function `function` (25h, 48h, 02h, 42h) returned.
struct Overrun {
    uint8_t function = 0;
    uint32_t bytes = 0;
    uint8_t fill = 0;
};

struct DriveModel {
    uint8_t number = 0;
    std::vector<Overrun> overruns;
    Geometry geometry;  // what INT 13h AH=08h reports (cylinders wrap at 1024)
    DriveParamsModel params;  // AH=41h, 48h, 15h, 25h
    DriveMediaModel media;    // AH=02h, 42h
};

// Where a write to standard output goes wrong.
struct WriteFault {
    uint64_t offset = 0;     // stdout byte offset at which DOS stops accepting
    bool short_write = false;  // true: report fewer bytes written, no error
    uint16_t error = 0;        // otherwise: carry set and this error code
};

// One scripted answer to INT 21h AH=48h.
struct AllocationAnswer {
    std::optional<uint16_t> segment;  // success at this segment
    uint16_t error = 8;               // otherwise: carry, this code
    uint16_t largest = 0;             // and this largest free block
};

// A keystroke that reaches the keyboard buffer once `after_reads` disk
// reads (INT 13h AH=02h and 42h, every drive) have been answered.
struct Keystroke {
    uint64_t after_reads = 0;
    uint16_t key = 0;  // AX of INT 16h: scan code in AH, character in AL
};

struct HangRule {
    std::optional<uint64_t> call_number;  // the Nth call (1-based) of the run
    std::optional<uint8_t> interrupt;
    std::optional<uint8_t> function;  // AH
};

struct SimulatedPc::State {
    std::vector<uint8_t> memory = std::vector<uint8_t>(MEMORY_SIZE, 0);

    uint16_t psp_segment = 0x1000;
    uint16_t program_block_end = 0x2000;
    uint16_t memory_top = 0xA000;  // first paragraph past conventional memory

    // BIOS
    std::vector<DriveModel> drives;
    std::optional<uint8_t> floppy_count;
    std::optional<uint8_t> hard_disk_count;
    std::vector<ScriptedAnswer> answers;
    bool interrupts_off = false;  // every INT 13h call returns with IF clear
    std::map<uint16_t, uint64_t> calls_by_function_and_drive;  // (AH << 8 | DL) -> calls so far

    // DOS
    bool stdout_redirected = false;
    std::optional<WriteFault> write_fault;
    std::optional<uint16_t> commit_error;
    std::vector<AllocationAnswer> allocations;
    size_t next_allocation = 0;
    uint16_t next_free_segment = 0;  // default allocator: bump pointer
    std::vector<SimulatedPc::Block> dos_blocks;  // handed out so far
    uint8_t hours = 12, minutes = 34, seconds = 56, hundredths = 78;

    // Keyboard, screen and the BIOS tick count at 40:6C.
    std::vector<Keystroke> keystrokes;
    size_t next_keystroke = 0;
    std::string screen;            // what INT 10h AH=0Eh wrote
    uint32_t clock_ticks = 0;      // the tick count at the start
    uint32_t reads_per_tick = 0;   // disk reads per tick; 0: the clock stands still
    uint64_t disk_reads = 0;       // AH=02h and 42h calls answered, every drive

    // Ctrl-Break: DOS finds it pending at the Nth INT 21h call of the run.
    bool stderr_redirected = false;
    std::optional<uint64_t> ctrl_break_call;
    uint64_t dos_calls = 0;
    bool break_vector_set = false;  // the program set INT 23h (AH=25h)
    bool break_pending = false;     // a runner is to call the program's INT 23h
    bool after_break = false;       // the next call is carried out after INT 23h returned

    std::vector<HangRule> hangs;
    SimulatedPc::AnswerHook answer_hook;
    uint64_t call_limit = 0;

    // Outcome
    std::string stdout_bytes;
    std::string committed_stdout;
    std::string stderr_bytes;
    std::vector<std::string> call_log;
    uint64_t call_count = 0;
    StopReason stop_reason = StopReason::running;
    std::string stop_message;
    uint8_t exit_code = 0;

    uint8_t hard_disks() const;
    uint8_t floppies() const;
    const DriveModel* find_drive(uint8_t number) const;
    DriveModel* find_drive(uint8_t number);
};

// Scenario value readers: JSON numbers are taken as they are, strings as
// hexadecimal ("80", "80h", "0x80"); far addresses are "SSSS:OOOO".
uint32_t json_number(const nlohmann::json& value, const std::string& what);
// A 64-bit value: a JSON integer (a negative one as its two's complement
// bit pattern) or up to 16 hexadecimal digits.
uint64_t json_u64(const nlohmann::json& value, const std::string& what);
struct FarAddress {
    uint16_t segment = 0;
    uint16_t offset = 0;
};
FarAddress json_far(const nlohmann::json& value, const std::string& what);
uint32_t json_far_linear(const nlohmann::json& value, const std::string& what);
std::vector<uint8_t> json_hex_bytes(const nlohmann::json& value, const std::string& what);
RegisterOverride parse_override(const nlohmann::json& value);
void apply_override(const RegisterOverride& o, const CpuRegisters& entry, CpuRegisters& regs);

// Service handlers. Each fills `regs` with the answer.
void dos_interrupt(SimulatedPc::State& s, CpuRegisters& regs, std::string& note);
void bios_disk_interrupt(SimulatedPc::State& s, CpuRegisters& regs, std::string& note);

void video_interrupt(SimulatedPc::State& s, CpuRegisters& regs, std::string& note);
void keyboard_interrupt(SimulatedPc::State& s, CpuRegisters& regs, std::string& note);
// Counts a disk read and moves the tick count at 40:6C on with it.
void count_disk_read(SimulatedPc::State& s);
// Places the tick count at 40:6C.
void set_clock(SimulatedPc::State& s);

void load_bios_scenario(SimulatedPc::State& s, const nlohmann::json& bios);
void load_keyboard_scenario(SimulatedPc::State& s, const nlohmann::json& keyboard);
void load_clock_scenario(SimulatedPc::State& s, const nlohmann::json& clock);
void load_dos_scenario(SimulatedPc::State& s, const nlohmann::json& dos);

}  // namespace testbed

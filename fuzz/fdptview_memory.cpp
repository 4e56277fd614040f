// FDPTVIEW against arbitrary INT 41h and INT 46h vectors and memory.
//
// The input, front to back:
//   byte 0   bits 0-1: how INT 46h relates to INT 41h (0 and 3: its own
//            vector from the input, 1: the next table after INT 41h in the
//            same segment, 2: the same vector); bit 2: standard output
//            redirected; bits 3-7: give table 0-3 behind INT 41h and the
//            table behind INT 46h a valid checksum (byte 15 set last);
//   4 bytes  the INT 41h vector (offset, segment), written at 0000:0104;
//   4 bytes  the INT 46h vector, written at 0000:0118;
//   80 bytes the four tables behind INT 41h, then the one behind INT 46h,
//            each placed as FDPTVIEW addresses it: offset + i within the
//            vector's segment, so an offset near FFFFh wraps and a segment
//            near FFFFh reaches the HMA;
//   then     patches anywhere in memory: a far address (offset, segment),
//            a length byte and that many bytes, laid the same way.
// Table bytes may overwrite the vectors themselves (a vector that points
// into the vector table); the program reads the vectors again per table.
//
// Besides the checks of every run: exit code 0, no INT 13h call at all,
// both dumps with their five tables, and no byte of memory outside the
// program's own segment changed (FDPTVIEW only reads).
#include <cstring>
#include <vector>

#include <nlohmann/json.hpp>

#include "fuzz/harness.h"

extern "C" void fdptview_main();

namespace {

using fuzz::ByteStream;
using testbed::linear_address;
using testbed::SimulatedPc;

constexpr uint16_t VECTOR_41 = 0x41 * 4;
constexpr uint16_t VECTOR_46 = 0x46 * 4;
constexpr uint16_t TABLE_SIZE = 16;
constexpr size_t CALLS_MAX = 200;

struct Far {
    uint16_t offset, segment;
};

void put(uint8_t* mem, Far at, uint16_t delta, uint8_t v) {
    mem[linear_address(at.segment, static_cast<uint16_t>(at.offset + delta))] = v;
}
uint8_t get(const uint8_t* mem, Far at, uint16_t delta) {
    return mem[linear_address(at.segment, static_cast<uint16_t>(at.offset + delta))];
}

void put_vector(uint8_t* mem, uint16_t where, Far v) {
    mem[where] = static_cast<uint8_t>(v.offset);
    mem[where + 1] = static_cast<uint8_t>(v.offset >> 8);
    mem[where + 2] = static_cast<uint8_t>(v.segment);
    mem[where + 3] = static_cast<uint8_t>(v.segment >> 8);
}

// Byte 15 so that the 16 bytes of the table sum to 0.
void fix_checksum(uint8_t* mem, Far table) {
    put(mem, table, 15, 0);
    uint8_t sum = 0;
    for (uint16_t i = 0; i < TABLE_SIZE; ++i) sum = static_cast<uint8_t>(sum + get(mem, table, i));
    put(mem, table, 15, static_cast<uint8_t>(0x100 - sum));
}

std::string far_text(Far f) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X:%04X", f.segment, f.offset);
    return buf;
}

struct Setup {
    bool redirected;
    std::string description;
};

// Lays the input into the machine's memory.
Setup lay_out(ByteStream& in, uint8_t* mem) {
    Setup s{};
    const uint8_t mode = in.byte();
    s.redirected = mode & 0x04;
    Far first{in.word(), in.word()};
    Far second{in.word(), in.word()};
    switch (mode & 3) {
        case 1: second = Far{static_cast<uint16_t>(first.offset + TABLE_SIZE), first.segment}; break;
        case 2: second = first; break;
        default: break;
    }
    put_vector(mem, VECTOR_41, first);
    put_vector(mem, VECTOR_46, second);
    Far tables[5];
    for (uint16_t t = 0; t < 4; ++t) tables[t] = Far{static_cast<uint16_t>(first.offset + TABLE_SIZE * t), first.segment};
    tables[4] = second;
    for (const Far& table : tables) {
        for (uint16_t i = 0; i < TABLE_SIZE; ++i) put(mem, table, i, in.byte());
    }
    size_t patches = 0;
    while (!in.exhausted()) {
        Far at{in.word(), in.word()};
        const uint8_t n = in.byte();
        for (uint16_t i = 0; i < n; ++i) put(mem, at, i, in.byte());
        ++patches;
    }
    for (int t = 0; t < 5; ++t) {
        if (mode & (0x08 << t)) fix_checksum(mem, tables[t]);
    }
    s.description = "INT 41h " + far_text(first) + ", INT 46h " + far_text(second) + ", " + std::to_string(patches) +
                    " patches" + (s.redirected ? ", redirected" : "");
    return s;
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

fuzz::RunRecord execute(const uint8_t* data, size_t size, bool check_memory) {
    static const nlohmann::json scenario = nlohmann::json::object();
    SimulatedPc pc(scenario);
    ByteStream in(data, size);
    const Setup setup = lay_out(in, pc.memory());
    pc.set_stdout_redirected(setup.redirected);
    pc.set_call_limit(CALLS_MAX + 1);
    fuzz::set_context(setup.description);
    std::vector<uint8_t> before;
    if (check_memory) before.assign(pc.memory(), pc.memory() + testbed::MEMORY_SIZE);
    fuzz::RunRecord run = fuzz::run_program(pc, fdptview_main);
    if (check_memory) {
        const uint32_t own_first = linear_address(pc.psp_segment(), 0);
        const uint32_t own_end = own_first + 0x10000;
        const uint8_t* after = pc.memory();
        // One memcmp per side of the program's segment; the byte loop only
        // runs to name the first difference.
        const bool same = std::memcmp(before.data(), after, own_first) == 0 &&
                          std::memcmp(before.data() + own_end, after + own_end, testbed::MEMORY_SIZE - own_end) == 0;
        for (uint32_t i = 0; !same && i < testbed::MEMORY_SIZE; ++i) {
            if (i >= own_first && i < own_end) continue;
            if (before[i] != after[i]) {
                char buf[64];
                std::snprintf(buf, sizeof buf, "memory at linear %05Xh changed from %02Xh to %02Xh", i, before[i], after[i]);
                fuzz::fail(buf, run);
            }
        }
    }
    return run;
}

void check(const fuzz::RunRecord& run) {
    fuzz::check_exited(run);
    fuzz::check_exit_code(run, {0});
    if (!run.stderr_bytes.empty()) fuzz::fail("text on standard error", run);
    fuzz::check_line_ends(run, run.stdout_bytes, "standard output");
    fuzz::check_calls(run, fuzz::NO_BIOS_FUNCTIONS, fuzz::DOS_FUNCTIONS);
    if (run.seam_calls.size() > CALLS_MAX) fuzz::fail(std::to_string(run.seam_calls.size()) + " calls", run);
    if (count_of(run.stdout_bytes, "=== INT 41h ===\r\n") != 1 || count_of(run.stdout_bytes, "=== INT 46h ===\r\n") != 1) {
        fuzz::fail("the two dumps are not there once each", run);
    }
    if (count_of(run.stdout_bytes, "Addr[") != 5) fuzz::fail("not five tables dumped", run);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fuzz::RunRecord first = execute(data, size, true);
    fuzz::show_if_asked(first);
    check(first);
    if (fuzz::compare_this_time()) fuzz::check_same_runs(first, execute(data, size, false));
    return 0;
}

// Shared pieces of the fuzz targets: the fuzz input read as a byte stream,
// the record of every interrupt the program asks for at the seam, one run
// of a program on a simulated PC, and the checks every run must pass.
//
// A failed check prints what went wrong with the run's output and the end
// of its call log on standard error and calls abort(), so that libFuzzer
// keeps the input as a crash.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "testbed/simulated_pc.h"

namespace fuzz {

// The fuzz input, consumed from the front. Past its end every read gives
// zeros and exhausted() is true.
class ByteStream {
public:
    ByteStream(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool exhausted() const { return position_ >= size_; }
    size_t remaining() const { return exhausted() ? 0 : size_ - position_; }
    uint8_t byte() { return exhausted() ? 0 : data_[position_++]; }
    uint16_t word() {
        uint16_t low = byte();
        return static_cast<uint16_t>(low | (byte() << 8));
    }
    uint32_t dword() {
        uint32_t low = word();
        return low | (static_cast<uint32_t>(word()) << 16);
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// One interrupt as the program issued it, before the disk-write guard of
// the seam could refuse it.
struct SeamCall {
    uint8_t number;
    uint8_t ah;
};

// What a program run left behind, for the checks and for the comparison of
// two runs of the same input.
struct RunRecord {
    testbed::StopReason stop = testbed::StopReason::running;
    std::string stop_message;
    uint8_t exit_code = 0;
    std::string stdout_bytes;
    std::string stderr_bytes;
    std::vector<std::string> call_log;
    std::vector<SeamCall> seam_calls;
};

// Runs `entry` on `pc` and collects the record.
RunRecord run_program(testbed::SimulatedPc& pc, void (*entry)());

// The record of a run of the real EXE under the emulator. The emulated
// runner hands every interrupt instruction the program executes to the
// machine, so the calls the program asked for are those of the call log.
RunRecord emulated_record(const testbed::SimulatedPc& pc);

// Text shown with a failed check (the command tail, the machine's drives).
void set_context(const std::string& text);

// Prints the record (context, stop, output, the end of the call log) on
// standard error.
void show_record(const RunRecord& run);

// Prints the message, the context and the record, then aborts.
[[noreturn]] void fail(const std::string& message, const RunRecord& run);

// The run ended with INT 21h AH=4Ch (not a hang, a fault or no exit at all).
void check_exited(const RunRecord& run);
// The exit code is one of `codes`.
void check_exit_code(const RunRecord& run, std::initializer_list<uint8_t> codes);
// Every line of `bytes` ends in CR LF: no LF without a CR before it, no CR
// that is not followed by LF, and the text ends in CR LF or is empty.
void check_line_ends(const RunRecord& run, const std::string& bytes, const char* stream);
// Every interrupt the program asked for is INT 13h with AH in
// `bios_functions` or INT 21h with AH in `dos_functions`; an empty BIOS set
// means no INT 13h call at all. The simulated PC saw exactly the calls the
// program asked for, and none of them was a refused disk write.
void check_calls(const RunRecord& run, const std::vector<uint8_t>& bios_functions,
                 const std::vector<uint8_t>& dos_functions);
// Number of calls of the run to interrupt `number`.
size_t count_calls(const RunRecord& run, uint8_t number);
// Whether this execution also runs its input a second time to compare the
// runs: the first execution of the process (so that running one saved input
// always compares) and every eighth after it, which keeps the fuzzing loop
// fast while state left over between runs still shows.
bool compare_this_time();
// Both runs of one input did the same: same output, exit and call log. A
// difference means state left over from the earlier run.
void check_same_runs(const RunRecord& first, const RunRecord& second);

// The functions the programs may ask for.
inline const std::vector<uint8_t> GEOMCHK_BIOS_FUNCTIONS = {
#include "tests/support/read_only_int13.inc"
};
inline const std::vector<uint8_t> NO_BIOS_FUNCTIONS = {};
inline const std::vector<uint8_t> DOS_FUNCTIONS = {0x25, 0x40, 0x44, 0x48, 0x68, 0x2C, 0x4C};

// With FUZZ_SHOW=1 in the environment every run prints its output and
// call log on standard error (for looking at what an input does).
void show_if_asked(const RunRecord& run);

// Text helpers for messages.
std::string hex_byte(uint8_t v);
std::string printable(const std::string& bytes, size_t limit);

}  // namespace fuzz

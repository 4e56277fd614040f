/*
 * Runs a program on a simulated PC, gathers what it left behind into a RunRecord, and aborts the
 * process when a check on that record fails. Interrupts are noted at the linker-wrapped seam in a
 * log shared by the whole process, which run_program empties before a run and copies out after it;
 * for an emulated run the list is rebuilt from the machine's own call log instead. The checks read
 * only the finished record, so they can run in whichever order the target likes. Failures go
 * through fail(), except in check_same_runs, which has two records to print.
 */
#include "fuzz/harness.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/host/host_machine.h"
#include "platform/machine.h"

namespace {

// Shared by the wrapper, which appends, and run_program, which clears and copies it. There is no
// locking and no link to a particular machine, so runs must follow one another and not overlap.
std::vector<fuzz::SeamCall> seam_log;
std::string context_text;

}  // namespace

// The targets are linked with --wrap on the mangled name of
// call_interrupt(uint8_t, RegisterBlock&): every call from the programs
// comes here first and is recorded as asked, then goes on to the seam.
extern "C" void __real__Z14call_interrupthR13RegisterBlock(uint8_t number, RegisterBlock& regs);
extern "C" void __wrap__Z14call_interrupthR13RegisterBlock(uint8_t number, RegisterBlock& regs) {
    // Recorded before the call goes on, because regs is passed by reference and a handler may put
    // its result or status in AH. Afterwards the function number asked for could be gone.
    seam_log.push_back(fuzz::SeamCall{number, high_byte(regs.ax)});
    __real__Z14call_interrupthR13RegisterBlock(number, regs);
}

namespace fuzz {

std::string hex_byte(uint8_t v) {
    // Two hex digits and the terminating NUL take three of the four bytes.
    char buf[4];
    std::snprintf(buf, sizeof buf, "%02X", v);
    return buf;
}

// Keeps the tail of the text, since the end of the output is nearest to the failure. The limit
// counts input bytes, not the longer escaped text: with limit 4, "ABCDEF" gives a note of 2 bytes
// before and then CDEF. A backslash is written as \x5C, so an escape in the result can't be
// mistaken for program output.
std::string printable(const std::string& bytes, size_t limit) {
    std::string out;
    size_t start = bytes.size() > limit ? bytes.size() - limit : 0;
    if (start > 0) out += "[... " + std::to_string(start) + " bytes before]\n";
    for (size_t i = start; i < bytes.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n\n";
        else if (c >= 0x20 && c < 0x7F && c != '\\') out += static_cast<char>(c);
        else out += "\\x" + hex_byte(c);
    }
    return out;
}

RunRecord run_program(testbed::SimulatedPc& pc, void (*entry)()) {
    // Without this the calls of the previous run would be counted as this run's, and check_calls
    // would find more calls than the machine saw.
    seam_log.clear();
    RunRecord run;
    run.exit_code = host::run_program(pc, entry);
    run.stop = pc.stop_reason();
    run.stop_message = pc.stop_message();
    run.stdout_bytes = pc.stdout_bytes();
    run.stderr_bytes = pc.stderr_bytes();
    run.call_log = pc.call_log();
    run.seam_calls = seam_log;
    return run;
}

// The text stays until the next call, as run_program doesn't reset it. Set it anew for each input,
// or a failure is printed with the context of an earlier one.
void set_context(const std::string& text) { context_text = text; }

namespace {

bool parse_log_line(const std::string& line, SeamCall& call);

void print_record(const RunRecord& run) {
    std::fprintf(stderr, "context: %s\n", context_text.c_str());
    std::fprintf(stderr, "stop: %s (%s), exit code %u\n", testbed::stop_reason_name(run.stop), run.stop_message.c_str(),
                 run.exit_code);
    std::fprintf(stderr, "--- standard output (%zu bytes) ---\n%s\n", run.stdout_bytes.size(),
                 printable(run.stdout_bytes, 6000).c_str());
    std::fprintf(stderr, "--- standard error (%zu bytes) ---\n%s\n", run.stderr_bytes.size(),
                 printable(run.stderr_bytes, 2000).c_str());
    const size_t shown = 40;
    // The comparison keeps the unsigned subtraction from wrapping: 100 calls start at index 60, 10
    // calls at index 0.
    size_t first = run.call_log.size() > shown ? run.call_log.size() - shown : 0;
    std::fprintf(stderr, "--- call log: %zu calls, the last %zu ---\n", run.call_log.size(),
                 run.call_log.size() - first);
    for (size_t i = first; i < run.call_log.size(); ++i) std::fprintf(stderr, "%s\n", run.call_log[i].c_str());
}

// "INT 13h AX=0800 ..." -> interrupt 13h, AH 08h.
bool parse_log_line(const std::string& line, SeamCall& call) {
    // The interrupt number sits at columns 4-5 and AH at columns 11-12, the first two of the four
    // AX digits. A line must have at least one character after those digits, which end at column
    // 14. The size test comes first so that the fixed columns exist. When false is returned, call
    // is left untouched.
    if (line.size() < 16 || line.compare(0, 4, "INT ") != 0 || line.compare(6, 5, "h AX=") != 0) return false;
    call.number = static_cast<uint8_t>(std::strtoul(line.substr(4, 2).c_str(), nullptr, 16));
    call.ah = static_cast<uint8_t>(std::strtoul(line.substr(11, 2).c_str(), nullptr, 16));
    return true;
}

bool contains(const std::vector<uint8_t>& set, uint8_t v) { return std::find(set.begin(), set.end(), v) != set.end(); }

}  // namespace

RunRecord emulated_record(const testbed::SimulatedPc& pc) {
    RunRecord run;
    run.stop = pc.stop_reason();
    run.stop_message = pc.stop_message();
    // An exit code is taken only from a run that ended by program exit; any other stop gives 0, so
    // look at stop before trusting a 0.
    run.exit_code = pc.stop_reason() == testbed::StopReason::exited ? pc.exit_code() : 0;
    run.stdout_bytes = pc.stdout_bytes();
    run.stderr_bytes = pc.stderr_bytes();
    run.call_log = pc.call_log();
    for (const std::string& line : run.call_log) {
        SeamCall c{};
        // Lines that can't be parsed are passed over here. They remain in call_log, where
        // check_calls parses them again and reports them.
        if (parse_log_line(line, c)) run.seam_calls.push_back(c);
    }
    return run;
}

void fail(const std::string& message, const RunRecord& run) {
    std::fprintf(stderr, "\n*** fuzz check failed: %s\n", message.c_str());
    print_record(run);
    std::fflush(stderr);
    std::abort();
}

void show_record(const RunRecord& run) { print_record(run); }

void show_if_asked(const RunRecord& run) {
    // The environment is read once, at the first call; later changes to FUZZ_SHOW have no effect.
    static const bool asked = [] {
        const char* v = std::getenv("FUZZ_SHOW");
        return v != nullptr && std::strcmp(v, "1") == 0;
    }();
    if (asked) print_record(run);
}

void check_exited(const RunRecord& run) {
    if (run.stop != testbed::StopReason::exited) fail(std::string("the run did not end by program exit: ") + testbed::stop_reason_name(run.stop), run);
}

void check_exit_code(const RunRecord& run, std::initializer_list<uint8_t> codes) {
    for (uint8_t c : codes) {
        if (c == run.exit_code) return;
    }
    fail("exit code " + std::to_string(run.exit_code) + " is not one the program documents", run);
}

void check_line_ends(const RunRecord& run, const std::string& bytes, const char* stream) {
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r')) {
            fail(std::string(stream) + ": LF without CR at byte " + std::to_string(i), run);
        }
        if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n')) {
            fail(std::string(stream) + ": CR not followed by LF at byte " + std::to_string(i), run);
        }
    }
    // The loop accepts text with an unfinished last line, such as "A\r\nB", so the end is tested
    // separately. The size test must stay ahead of the compare, because size() - 2 would wrap for
    // a single byte.
    if (!bytes.empty() && (bytes.size() < 2 || bytes.compare(bytes.size() - 2, 2, "\r\n") != 0)) {
        fail(std::string(stream) + ": the last line does not end in CR LF", run);
    }
}

void check_calls(const RunRecord& run, const std::vector<uint8_t>& bios_functions,
                 const std::vector<uint8_t>& dos_functions) {
    for (size_t i = 0; i < run.seam_calls.size(); ++i) {
        const SeamCall& c = run.seam_calls[i];
        // A long search also shows its progress on the screen (INT 10h
        // teletype) and looks at the keyboard (INT 16h AH=00h, 01h).
        bool allowed = (c.number == 0x13 && contains(bios_functions, c.ah)) ||
                       (c.number == 0x21 && contains(dos_functions, c.ah)) ||
                       (c.number == 0x10 && c.ah == 0x0E) || (c.number == 0x16 && c.ah <= 0x01);
        if (!allowed) {
            fail("call " + std::to_string(i + 1) + " is INT " + hex_byte(c.number) + "h AH=" + hex_byte(c.ah) +
                     "h, outside the functions the program may use",
                 run);
        }
    }
    // The machine saw the same calls in the same order; program exit
    // (AH=4Ch) is issued inside the seam itself and is seen only there.
    std::vector<SeamCall> seen;
    for (const std::string& line : run.call_log) {
        // The host runner's second go at a call at which DOS found
        // Ctrl-Break (the program's INT 23h handler returned): the
        // program made that call once.
        if (line.find(testbed::CARRIED_OUT_AFTER_BREAK) != std::string::npos) continue;
        SeamCall c{};
        if (!parse_log_line(line, c)) fail("unreadable call log line: " + line, run);
        if (line.find("WRITE FUNCTION REFUSED") != std::string::npos) fail("the machine refused a disk write: " + line, run);
        seen.push_back(c);
    }
    size_t expected = run.seam_calls.size();
    // With 5 calls at the seam, 6 at the machine pass only if the sixth is INT 21h AH=4Ch. The
    // size comparison also ensures that seen isn't empty before back() is used.
    bool exit_only_seen = seen.size() == expected + 1 && seen.back().number == 0x21 && seen.back().ah == 0x4C;
    if (seen.size() != expected && !exit_only_seen) {
        fail("the program asked for " + std::to_string(expected) + " calls, the machine saw " +
                 std::to_string(seen.size()),
             run);
    }
    // fail() doesn't return, so seen holds at least expected entries here and indexing both lists
    // is in range. A trailing exit call lies beyond the loop.
    for (size_t i = 0; i < expected; ++i) {
        if (seen[i].number != run.seam_calls[i].number || seen[i].ah != run.seam_calls[i].ah) {
            fail("call " + std::to_string(i + 1) + " differs between the seam and the machine", run);
        }
    }
}

size_t count_calls(const RunRecord& run, uint8_t number) {
    size_t n = 0;
    for (const SeamCall& c : run.seam_calls) n += c.number == number ? 1 : 0;
    return n;
}

bool compare_this_time() {
    // Each call advances the count, so ask once per execution. The old value is tested: calls 1, 9
    // and 17 return true.
    static unsigned long executions = 0;
    return executions++ % 8 == 0;
}

void check_same_runs(const RunRecord& first, const RunRecord& second) {
    auto differ = [&](const char* what) {
        std::fprintf(stderr, "\n*** fuzz check failed: a second run of the same input differs in %s\n", what);
        std::fprintf(stderr, "=== first run ===\n");
        print_record(first);
        std::fprintf(stderr, "=== second run ===\n");
        print_record(second);
        std::fflush(stderr);
        std::abort();
    };
    // The first difference found ends the process, so the order decides which one is named.
    // Differing stop messages or seam calls are not compared by themselves.
    if (first.stop != second.stop || first.exit_code != second.exit_code) differ("its end");
    if (first.stdout_bytes != second.stdout_bytes) differ("standard output");
    if (first.stderr_bytes != second.stderr_bytes) differ("standard error");
    if (first.call_log != second.call_log) differ("the call log");
}

}  // namespace fuzz

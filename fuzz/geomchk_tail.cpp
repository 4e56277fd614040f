// GEOMCHK with an arbitrary DOS command tail on a fixed machine with two
// hard disks.
//
// The tail is written straight into the PSP: the length byte at PSP:80h and
// up to 127 bytes from PSP:81h to PSP:FFh. DOS ends a tail of up to 126
// characters with a CR, which then also lies inside the PSP; a tail of 127
// characters fills the PSP to its last byte and has no CR (PSP:100h is the
// program's own). The first input byte chooses how the length byte is
// written:
//   bit 0 clear: the length byte is the number of tail bytes (0 to 127),
//                followed by a CR when there is room, as DOS writes it;
//   bit 0 set:   the second input byte is written as the length byte
//                whatever the text (any of 0 to 255), as a broken loader or
//                a hand-made PSP may leave it;
//   bit 1:       standard output redirected to a file.
// The rest of the input, up to 127 bytes, is the tail text.
//
// Besides the checks of every run: on this machine nothing can make DOS
// refuse the read-test buffer or the heap run out, so every run ends with
// exit code 0; a tail with a help argument prints the nine help lines and
// nothing else, and makes no BIOS call.
#include <nlohmann/json.hpp>

#include "fuzz/harness.h"

extern "C" void geomchk_main();

namespace {

using testbed::SimulatedPc;

constexpr uint16_t TAIL_MAX = 127;
constexpr uint16_t PSP_TAIL_LENGTH = 0x80;
constexpr uint16_t PSP_TAIL_TEXT = 0x81;
// A drive walk of 0 to 255 costs each absent drive AH=41h and AH=08h; the
// two real drives add their searches, reads and parameter calls.
constexpr size_t BIOS_CALLS_MAX = 2 * 256 + 400;

const nlohmann::json& machine() {
    static const nlohmann::json scenario = nlohmann::json::parse(R"({
      "bios": {
        "floppy_count": 0,
        "drives": [
          {"drive": "80", "cylinders": 1024, "heads": 16, "sectors": 63,
           "extensions": {"version": "30", "bitmap": "0007", "flags": "0002", "total": 1032192,
                          "info_size": "1E",
                          "dpte": {"at": "F000:E400", "io_port": "1F0", "control_port": "3F6",
                                   "device_register": "E0", "irq_number": 14, "flags": "0218", "version": "11"},
                          "path": {"len": 44, "host_bus": "PCI ", "interface_type": "ATA     ",
                                   "interface_path": "00 01 01 00 00 00 00 00"}},
           "drive_type": {"type": 3, "sectors": 1031184},
           "identify": {"model": "QEMU HARDDISK", "serial": "QM00001", "firmware": "2.5+"},
           "media": {"sectors": 1032200, "untouched": [[5, 9]]}},
          {"drive": "81", "cylinders": 300, "heads": 4, "sectors": 17,
           "drive_type": {"type": 3},
           "media": {"sectors": 20500}}
        ]
      }
    })");
    return scenario;
}

bool is_separator(uint8_t c) { return c <= 0x20; }

// Whether one of the words of the tail asks for help, as DOS programs
// split a tail: runs of bytes above 20h.
bool asks_for_help(const std::string& tail) {
    size_t i = 0;
    while (i < tail.size()) {
        while (i < tail.size() && is_separator(static_cast<uint8_t>(tail[i]))) ++i;
        size_t start = i;
        while (i < tail.size() && !is_separator(static_cast<uint8_t>(tail[i]))) ++i;
        if (i == start) break;
        const std::string word = tail.substr(start, i - start);
        if (word == "/?" || word == "?" || word == "/H" || word == "/h") return true;
    }
    return false;
}

struct Tail {
    uint8_t length_byte;
    std::string text;  // what lies from PSP:81h on
    bool redirected;
};

Tail read_tail(const uint8_t* data, size_t size) {
    Tail t{};
    if (size == 0) return t;
    const uint8_t how = data[0];
    size_t pos = 1;
    t.redirected = how & 0x02;
    if (how & 0x01) t.length_byte = pos < size ? data[pos++] : 0;
    size_t n = size - pos < TAIL_MAX ? size - pos : TAIL_MAX;
    t.text.assign(reinterpret_cast<const char*>(data + pos), n);
    if (!(how & 0x01)) t.length_byte = static_cast<uint8_t>(n);
    return t;
}

fuzz::RunRecord execute(const Tail& tail) {
    SimulatedPc pc(machine());
    pc.set_stdout_redirected(tail.redirected);
    uint8_t* mem = pc.memory();
    const uint32_t psp = testbed::linear_address(pc.psp_segment(), 0);
    mem[psp + PSP_TAIL_LENGTH] = tail.length_byte;
    for (size_t i = 0; i < tail.text.size(); ++i) mem[psp + PSP_TAIL_TEXT + i] = static_cast<uint8_t>(tail.text[i]);
    if (tail.text.size() < TAIL_MAX) mem[psp + PSP_TAIL_TEXT + tail.text.size()] = 0x0D;
    return fuzz::run_program(pc, geomchk_main);
}

void check(const fuzz::RunRecord& run, const Tail& tail) {
    fuzz::check_exited(run);
    fuzz::check_exit_code(run, {0, 1, 203});
    if (run.exit_code != 0) fuzz::fail("a run on this machine must end with exit code 0", run);
    if (!run.stderr_bytes.empty()) fuzz::fail("text on standard error", run);
    fuzz::check_line_ends(run, run.stdout_bytes, "standard output");
    fuzz::check_calls(run, fuzz::GEOMCHK_BIOS_FUNCTIONS, fuzz::DOS_FUNCTIONS);
    const size_t bios_calls = fuzz::count_calls(run, 0x13);
    if (bios_calls > BIOS_CALLS_MAX) fuzz::fail(std::to_string(bios_calls) + " BIOS calls", run);

    // The program reads at most 127 bytes of the tail, whatever the length
    // byte says; past the text lies the CR, then zeros.
    size_t length = tail.length_byte < TAIL_MAX ? tail.length_byte : TAIL_MAX;
    std::string seen = tail.text;
    if (seen.size() < TAIL_MAX) seen += '\r';
    seen.resize(TAIL_MAX, '\0');
    seen.resize(length);
    const bool help = asks_for_help(seen);
    const bool printed_help = run.stdout_bytes.compare(0, 16, "GEOMCHK.EXE [/?]") == 0;
    if (help != printed_help) fuzz::fail(help ? "a help argument without the help text" : "help text without a help argument", run);
    if (help) {
        size_t lines = 0;
        for (char c : run.stdout_bytes) lines += c == '\n' ? 1 : 0;
        if (lines != 9) fuzz::fail("the help text is not nine lines", run);
        if (bios_calls != 0) fuzz::fail("BIOS calls after the help text", run);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Tail tail = read_tail(data, size);
    fuzz::set_context("length byte " + std::to_string(tail.length_byte) + ", tail \"" + fuzz::printable(tail.text, 200) + "\"");
    const fuzz::RunRecord first = execute(tail);
    fuzz::show_if_asked(first);
    check(first, tail);
    if (fuzz::compare_this_time()) fuzz::check_same_runs(first, execute(tail));
    return 0;
}

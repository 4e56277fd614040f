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
// nothing else, and makes no BIOS call. Without one, the tail is read here
// a second time by the rules of the command line (words, upper case, the
// options in their order of precedence, the /R letters and count, the two
// drive-number slots and the number syntax), and the run must show what
// that reading gives: the settings lines first and in their order, the
// drives walked in order, and every read test with its count.
#include <cstdio>
#include <string>
#include <vector>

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
// All calls: the writes and commits of a debug run over every drive number.
constexpr size_t CALLS_MAX = 100 * BIOS_CALLS_MAX;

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

// The words of a tail: runs of bytes above 20h.
std::vector<std::string> words_of(const std::string& tail) {
    std::vector<std::string> words;
    size_t i = 0;
    while (i < tail.size()) {
        while (i < tail.size() && is_separator(static_cast<uint8_t>(tail[i]))) ++i;
        size_t start = i;
        while (i < tail.size() && !is_separator(static_cast<uint8_t>(tail[i]))) ++i;
        if (i == start) break;
        words.push_back(tail.substr(start, i - start));
    }
    return words;
}

bool asks_for_help(const std::vector<std::string>& words) {
    for (const std::string& w : words) {
        if (w == "/?" || w == "?" || w == "/H" || w == "/h") return true;
    }
    return false;
}

// The number syntax of drive numbers and of the /R count: an optional sign,
// then decimal digits or "$" and hexadecimal digits, nothing after them; a
// decimal value within -2^31 .. 2^31 - 1, a hexadecimal one of at most 32
// significant bits; the sign negates in two's complement.
bool read_number(const std::string& text, uint32_t& value) {
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const bool hex = i < text.size() && text[i] == '$';
    if (hex) ++i;
    if (i == text.size()) return false;
    uint64_t magnitude = 0;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        int digit;
        if (c >= '0' && c <= '9') digit = c - '0';
        else if (hex && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        else if (hex && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        else return false;
        magnitude = magnitude * (hex ? 16 : 10) + static_cast<uint64_t>(digit);
        if (magnitude > 0xFFFFFFFFull) return false;
    }
    if (!hex && magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return false;
    value = static_cast<uint32_t>(negative ? 0 - magnitude : magnitude);
    return true;
}

// What the command line asks for, read by its rules.
struct Expected {
    bool ext_disabled = false, search = false, linear = false, debug = false, identify = false, read_test = false;
    bool unaligned = false, misalign = false;
    uint16_t count = 0;
    bool drive_given = false, drive_to_given = false;
    uint8_t drive = 0, drive_to = 0;
};

Expected read_command_line(const std::vector<std::string>& words) {
    Expected e;
    for (std::string w : words) {
        for (char& c : w) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        auto at = [&](size_t i) { return i < w.size() ? w[i] : '\0'; };
        if (w == "/E") {
            e.ext_disabled = true;
        } else if (w.compare(0, 2, "/S") == 0) {
            e.search = true;
            e.linear = at(2) == 'L';
        } else if (w == "/D") {
            e.debug = true;
        } else if (w == "/A") {
            e.identify = true;
        } else if (w.compare(0, 2, "/R") == 0) {
            e.read_test = true;
            size_t pos = 2;
            e.unaligned = at(pos) == 'U';
            e.misalign = false;
            if (e.unaligned) {
                ++pos;
                e.misalign = at(pos) == 'P';
                if (e.misalign) ++pos;
            }
            const std::string rest = pos < w.size() ? w.substr(pos, 100) : std::string();
            uint32_t n;
            if (!read_number(rest, n)) {
                e.count = 128;
            } else {
                uint16_t low = static_cast<uint16_t>(n);
                e.count = low > 512 ? 512 : (low == 0 ? 1 : low);
            }
        } else if (!(e.drive_given && e.drive_to_given)) {
            uint32_t n;
            if (read_number(w, n)) {
                if (!e.drive_given) {
                    e.drive = static_cast<uint8_t>(n);
                    e.drive_given = true;
                } else {
                    e.drive_to = static_cast<uint8_t>(n);
                    e.drive_to_given = true;
                }
            }
        }
    }
    return e;
}

// The settings lines the run starts with. DOS's first block on this
// machine lies at 2001h, which the aligned placement moves to 2100h.
std::string settings_lines(const Expected& e) {
    std::string out;
    if (e.debug) out += "Debug Mode.\r\n";
    if (e.read_test) {
        out += !e.unaligned ? "Buffer = 2100:0000\r\n" : e.misalign ? "Buffer = 2001:0008\r\n" : "Buffer = 2001:0000\r\n";
    }
    if (e.ext_disabled) out += "INT 13 Extension Disabled.\r\n";
    if (e.identify) out += "ATA IDENTIFY Call Enabled.\r\n";
    if (e.search) out += e.linear ? "Linear Hidden Sectors Search.\r\n" : "Dichotomy Hidden Sectors Search.\r\n";
    return out;
}

// The drives walked: the range of the command line, or the machine's two
// hard disks (it has no floppy drive).
std::vector<unsigned> walked_drives(const Expected& e) {
    std::vector<unsigned> drives;
    if (!e.drive_given) return {0x80, 0x81};
    unsigned last = e.drive_to_given && e.drive_to >= e.drive ? e.drive_to : e.drive;
    for (unsigned d = e.drive; d <= last; ++d) drives.push_back(d);
    return drives;
}

// "Drive #N (XXh)" header lines and the counts of "Read N Sectors" lines.
void scan_report(const std::string& out, std::vector<unsigned>& drives, std::vector<unsigned>& read_counts) {
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find("\r\n", at);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(at, end - at);
        unsigned n = 0;
        char tail[8];
        if (std::sscanf(line.c_str(), "Drive #%u (%7[^)])", &n, tail) == 2) drives.push_back(n);
        if (std::sscanf(line.c_str(), "Read %u Sectors @ 0 LBA...", &n) == 1) read_counts.push_back(n);
        at = end + 2;
    }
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
    pc.set_call_limit(CALLS_MAX + 1);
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
    if (run.seam_calls.size() > CALLS_MAX) fuzz::fail(std::to_string(run.seam_calls.size()) + " calls in all", run);

    // The program reads at most 127 bytes of the tail, whatever the length
    // byte says; past the text lies the CR, then zeros.
    size_t length = tail.length_byte < TAIL_MAX ? tail.length_byte : TAIL_MAX;
    std::string seen = tail.text;
    if (seen.size() < TAIL_MAX) seen += '\r';
    seen.resize(TAIL_MAX, '\0');
    seen.resize(length);
    const std::vector<std::string> words = words_of(seen);
    const bool help = asks_for_help(words);
    const bool printed_help = run.stdout_bytes.compare(0, 16, "GEOMCHK.EXE [/?]") == 0;
    if (help != printed_help) fuzz::fail(help ? "a help argument without the help text" : "help text without a help argument", run);
    if (help) {
        size_t lines = 0;
        for (char c : run.stdout_bytes) lines += c == '\n' ? 1 : 0;
        if (lines != 9) fuzz::fail("the help text is not nine lines", run);
        if (bios_calls != 0) fuzz::fail("BIOS calls after the help text", run);
        return;
    }

    const Expected e = read_command_line(words);
    const std::string settings = settings_lines(e);
    if (run.stdout_bytes.compare(0, settings.size(), settings) != 0) {
        fuzz::fail("the settings lines are not \"" + fuzz::printable(settings, 400) + "\"", run);
    }
    std::vector<unsigned> drives, read_counts;
    scan_report(run.stdout_bytes, drives, read_counts);
    if (drives != walked_drives(e)) fuzz::fail("the drives walked are not those of the command line", run);
    for (unsigned n : read_counts) {
        if (!e.read_test || n != e.count) fuzz::fail("a read test of " + std::to_string(n) + " sectors", run);
    }
    // Both hard disks answer AH=08h, so each one in the walk gets its test.
    size_t tested = 0;
    for (unsigned d : drives) tested += (d == 0x80 || d == 0x81) ? 1 : 0;
    if (e.read_test && read_counts.size() != tested) fuzz::fail("not every hard disk in the walk had its read test", run);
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

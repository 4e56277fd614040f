/*
 * Turns a JSON scenario into a State holding memory, drives, rules and counters, then answers
 * interrupts against it. The constructor fills State in a fixed order, because later steps
 * overwrite memory written by earlier ones. After that, interrupt() is the centre: it counts the
 * call, tries the hang rules and Ctrl-Break, hands the registers to a service by interrupt number,
 * lets the answer hook change the result and logs the outcome. A stop reason other than running
 * ends this: later interrupts return at once with the registers untouched. The accessors read what
 * the services left in State.
 */
#include "testbed/simulated_pc.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "testbed/pc_state.h"
#include "testbed/scenario_keys.h"

namespace testbed {

namespace {

constexpr uint32_t BDA_HARD_DISK_COUNT = 0x475;  // 40:75
constexpr uint16_t PSP_COMMAND_TAIL = 0x80;
constexpr uint16_t PSP_MEMORY_TOP = 0x02;
// With the length byte at 80h and text from 81h, 126 characters end at FEh and the CR lands on
// FFh, the last byte of the 256-byte PSP.
constexpr size_t MAX_TAIL = 126;  // length byte, up to 126 characters, CR

// Four digits with leading zeros; interrupt() cuts off the first two to print an interrupt number,
// so 0x21 gives "0021" and then "21".
std::string hex16(uint16_t v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%04X", v);
    return buf;
}

// Flags are left out here: interrupt() logs the full flags word for the request but just CF for
// the answer.
std::string register_text(const CpuRegisters& r) {
    std::ostringstream out;
    out << "AX=" << hex16(r.ax) << " BX=" << hex16(r.bx) << " CX=" << hex16(r.cx)
        << " DX=" << hex16(r.dx) << " SI=" << hex16(r.si) << " DI=" << hex16(r.di)
        << " BP=" << hex16(r.bp) << " DS=" << hex16(r.ds) << " ES=" << hex16(r.es);
    return out.str();
}

// A table of fixed-disk parameters: 16 bytes, words little-endian.
void place_fdpt(SimulatedPc::State& s, const nlohmann::json& t) {
    check_keys(t, FDPT_KEYS, "fdpt entry");
    FarAddress at = json_far(t.at("at"), "fdpt.at");
    uint8_t table[16] = {};
    // A missing key yields the fallback, so an entry may name just the fields it cares about. The
    // masks below keep the low byte of larger values: 256 heads would be stored as 0.
    auto field = [&](const char* key, uint32_t fallback) {
        return t.contains(key) ? json_number(t.at(key), key) : fallback;
    };
    uint32_t cylinders = field("cylinders", 0);
    // Low byte first: 1023 cylinders (3FFh) become FFh in table[0] and 03h in table[1].
    table[0] = cylinders & 0xFF;
    table[1] = (cylinders >> 8) & 0xFF;
    table[2] = field("heads", 0) & 0xFF;
    table[3] = field("signature", 0) & 0xFF;
    table[4] = field("physical_sectors", 0) & 0xFF;
    uint32_t physical_cylinders = field("physical_cylinders", 0);
    table[9] = physical_cylinders & 0xFF;
    table[10] = (physical_cylinders >> 8) & 0xFF;
    table[11] = field("physical_heads", 0) & 0xFF;
    table[14] = field("sectors", 0) & 0xFF;
    if (t.contains("bytes")) {
        // Raw bytes of the table, 16 at most, over the fields above.
        std::vector<uint8_t> raw = json_hex_bytes(t.at("bytes"), "fdpt.bytes");
        // Raw bytes replace the front of the table. With fewer than 16, the rest keeps the values
        // built from the fields; bytes past the sixteenth are ignored.
        for (size_t i = 0; i < raw.size() && i < 16; ++i) table[i] = raw[i];
    }
    // With no checksum key the last byte is computed, so a sixteenth raw byte survives only under
    // "keep".
    std::string checksum = t.value("checksum", std::string("valid"));
    uint8_t sum = 0;
    for (int i = 0; i < 15; ++i) sum = static_cast<uint8_t>(sum + table[i]);
    if (checksum == "valid") {
        // Makes all 16 bytes add up to 0 modulo 256: a sum of 30h gives D0h, and 30h + D0h = 100h.
        // A sum of 0 gives 100h, which the cast turns into 0.
        table[15] = static_cast<uint8_t>(0x100 - sum);
    } else if (checksum == "invalid") {
        // One more than the valid value, so the 16 bytes add up to 1 modulo 256 whatever the table
        // holds.
        table[15] = static_cast<uint8_t>(0x101 - sum);
    } else if (checksum == "keep") {
        // table[15] stays as the raw bytes gave it
    } else {
        throw std::runtime_error("fdpt.checksum must be valid, invalid or keep");
    }
    // The table is placed byte by byte in its segment: an offset past FFFFh
    // wraps to the start of the segment, as real-mode addressing does.
    for (uint16_t i = 0; i < 16; ++i) {
        // No bounds check is needed: the highest address a segment and offset can form is FFFF0h +
        // FFFFh = 10FFEFh, below MEMORY_SIZE.
        s.memory[linear_address(at.segment, static_cast<uint16_t>(at.offset + i))] = table[i];
    }
}

void place_memory(SimulatedPc::State& s, const nlohmann::json& block) {
    check_keys(block, MEMORY_KEYS, "memory entry");
    uint32_t at = json_far_linear(block.at("at"), "memory.at");
    std::vector<uint8_t> bytes = json_hex_bytes(block.at("hex"), "memory.hex");
    // Checked before the first write, since the indexing below is unchecked. An empty block writes
    // nothing.
    if (at + bytes.size() > MEMORY_SIZE) throw std::runtime_error("memory block runs past the HMA");
    for (size_t i = 0; i < bytes.size(); ++i) s.memory[at + i] = bytes[i];
}

// Keys are hexadecimal vector numbers. A vector takes four bytes at 4 * n, offset word first and
// then segment word, both little-endian: key "13" is n = 19 and fills 4Ch to 4Fh. A key that does
// not start as a hex number makes std::stoul throw.
void place_vectors(SimulatedPc::State& s, const nlohmann::json& vectors) {
    for (auto& [key, value] : vectors.items()) {
        uint32_t n = static_cast<uint32_t>(std::stoul(key, nullptr, 16));
        if (n > 0xFF) throw std::runtime_error("vector number above FFh: " + key);
        FarAddress v = json_far(value, "vector " + key);
        uint16_t seg = v.segment, off = v.offset;
        s.memory[4 * n] = off & 0xFF;
        s.memory[4 * n + 1] = off >> 8;
        s.memory[4 * n + 2] = seg & 0xFF;
        s.memory[4 * n + 3] = seg >> 8;
    }
}

// Accepts one rule object or an array of them. A key left out leaves that part of the rule unset,
// and hang_matches() then ignores it.
void load_hangs(SimulatedPc::State& s, const nlohmann::json& hang) {
    auto one = [&](const nlohmann::json& h) {
        check_keys(h, HANG_KEYS, "hang");
        HangRule rule;
        if (h.contains("call")) rule.call_number = json_number(h.at("call"), "hang.call");
        if (h.contains("interrupt")) rule.interrupt = static_cast<uint8_t>(json_number(h.at("interrupt"), "hang.interrupt"));
        if (h.contains("ah")) rule.function = static_cast<uint8_t>(json_number(h.at("ah"), "hang.ah"));
        s.hangs.push_back(rule);
    };
    if (hang.is_array()) {
        for (auto& h : hang) one(h);
    } else {
        one(hang);
    }
}

// The parts that are set must all agree. A rule with none set matches whatever call comes first.
// The call number counts interrupts of every kind, not just those of the rule's own interrupt.
bool hang_matches(const HangRule& rule, uint64_t call_number, uint8_t interrupt, uint8_t function) {
    if (rule.call_number && *rule.call_number != call_number) return false;
    if (rule.interrupt && *rule.interrupt != interrupt) return false;
    if (rule.function && *rule.function != function) return false;
    return true;
}

}  // namespace

const char* stop_reason_name(StopReason reason) {
    switch (reason) {
        case StopReason::running: return "running";
        case StopReason::exited: return "exited";
        case StopReason::hung: return "hung";
        case StopReason::fault: return "fault";
        case StopReason::stray_write: return "stray_write";
    }
    return "?";
}

// An explicit count wins even if it disagrees with the drive list, so a scenario can describe a
// BIOS that misreports. Otherwise numbers from 80h up are counted: drives 00h, 80h and 81h give 2
// here and 1 in floppies().
uint8_t SimulatedPc::State::hard_disks() const {
    if (hard_disk_count) return *hard_disk_count;
    uint8_t n = 0;
    for (auto& d : drives) n = static_cast<uint8_t>(n + (d.number >= 0x80 ? 1 : 0));
    return n;
}

uint8_t SimulatedPc::State::floppies() const {
    if (floppy_count) return *floppy_count;
    uint8_t n = 0;
    for (auto& d : drives) n = static_cast<uint8_t>(n + (d.number < 0x80 ? 1 : 0));
    return n;
}

// Returns the first drive with that number, so a duplicate later in the list is never found, and
// null when there is none. The pointer refers to the element inside drives and is good only while
// that element stays in place.
DriveModel* SimulatedPc::State::find_drive(uint8_t number) {
    for (auto& d : drives) {
        if (d.number == number) return &d;
    }
    return nullptr;
}

const DriveModel* SimulatedPc::State::find_drive(uint8_t number) const {
    for (auto& d : drives) {
        if (d.number == number) return &d;
    }
    return nullptr;
}

SimulatedPc::SimulatedPc(const nlohmann::json& scenario) : state_(std::make_unique<State>()) {
    State& s = *state_;
    if (!scenario.is_object()) throw std::runtime_error("a scenario is a JSON object");
    check_keys(scenario, TOP_KEYS, "scenario");
    if (scenario.contains("program")) {
        const auto& p = scenario.at("program");
        check_keys(p, PROGRAM_KEYS, "program");
        if (p.contains("psp_segment")) s.psp_segment = static_cast<uint16_t>(json_number(p.at("psp_segment"), "psp_segment"));
        if (p.contains("block_end")) s.program_block_end = static_cast<uint16_t>(json_number(p.at("block_end"), "block_end"));
        if (p.contains("memory_top")) s.memory_top = static_cast<uint16_t>(json_number(p.at("memory_top"), "memory_top"));
    }
    // Runs without a "program" object too, so the defaults must satisfy the same order:
    // psp_segment < program_block_end <= memory_top.
    if (s.program_block_end <= s.psp_segment) throw std::runtime_error("program.block_end must lie above psp_segment");
    if (s.memory_top < s.program_block_end) throw std::runtime_error("program.memory_top below block_end");
    if (scenario.contains("bios")) load_bios_scenario(s, scenario.at("bios"));
    if (scenario.contains("dos")) load_dos_scenario(s, scenario.at("dos"));
    s.next_free_segment = static_cast<uint16_t>(s.program_block_end + 1);  // a memory control block precedes each block

    // BIOS data area: the number of hard disks.
    s.memory[BDA_HARD_DISK_COUNT] = s.hard_disks();
    // Vectors, memory blocks and disk tables go in after the BIOS disk count, in this order, and
    // the last writer of a byte wins. A memory entry can therefore override the count or a vector.
    if (scenario.contains("vectors")) place_vectors(s, scenario.at("vectors"));
    if (scenario.contains("memory")) {
        for (auto& block : scenario.at("memory")) place_memory(s, block);
    }
    if (scenario.contains("fdpt")) {
        for (auto& table : scenario.at("fdpt")) place_fdpt(s, table);
    }
    if (scenario.contains("hang")) load_hangs(s, scenario.at("hang"));
    if (scenario.contains("keyboard")) load_keyboard_scenario(s, scenario.at("keyboard"));
    if (scenario.contains("clock")) load_clock_scenario(s, scenario.at("clock"));
    set_clock(s);

    // Program segment prefix: INT 20h, the top of memory, an empty tail.
    uint32_t psp = linear_address(s.psp_segment, 0);
    // Written after the scenario's memory entries, so these PSP bytes and the start of the tail
    // replace anything an entry placed there. CDh 20h is the INT 20h instruction.
    s.memory[psp] = 0xCD;
    s.memory[psp + 1] = 0x20;
    s.memory[psp + PSP_MEMORY_TOP] = s.memory_top & 0xFF;
    s.memory[psp + PSP_MEMORY_TOP + 1] = s.memory_top >> 8;
    set_command_tail("");
}

// Parse errors and errors from the constructor are both rethrown as std::runtime_error with the
// path in front, so a caller running many scenarios can tell which one failed.
std::unique_ptr<SimulatedPc> SimulatedPc::from_file(const std::string& path) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open scenario " + path);
    nlohmann::json scenario;
    try {
        in >> scenario;
    } catch (const nlohmann::json::exception& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
    try {
        return std::make_unique<SimulatedPc>(scenario);
    } catch (const std::exception& e) {
        throw std::runtime_error(path + ": " + e.what());
    }
}

// Defined here because State is only declared in the header, and unique_ptr needs the complete
// type to delete it.
SimulatedPc::~SimulatedPc() = default;

uint8_t* SimulatedPc::memory() { return state_->memory.data(); }
// The vectors trade buffers without copying, so a pointer taken from memory() earlier now points
// into `other`. The size check keeps the machine's memory at MEMORY_SIZE, which the unchecked
// indexing elsewhere relies on.
void SimulatedPc::exchange_memory(std::vector<uint8_t>& other) {
    if (other.size() != MEMORY_SIZE) throw std::invalid_argument("exchange_memory needs MEMORY_SIZE bytes");
    state_->memory.swap(other);
}
// at() throws std::out_of_range for an address at or above MEMORY_SIZE, as it does in write8().
uint8_t SimulatedPc::read8(uint32_t linear) const { return state_->memory.at(linear); }
void SimulatedPc::write8(uint32_t linear, uint8_t value) { state_->memory.at(linear) = value; }
uint16_t SimulatedPc::psp_segment() const { return state_->psp_segment; }
uint16_t SimulatedPc::program_block_end() const { return state_->program_block_end; }

// The length byte does not count the CR. A tail of " /S" stores 03h at 80h, the text at 81h to 83h
// and 0Dh at 84h. Bytes of a longer earlier tail stay behind the CR.
void SimulatedPc::set_command_tail(const std::string& tail) {
    if (tail.size() > MAX_TAIL) throw std::runtime_error("command tail longer than 126 characters");
    uint32_t at = linear_address(state_->psp_segment, PSP_COMMAND_TAIL);
    state_->memory[at] = static_cast<uint8_t>(tail.size());
    for (size_t i = 0; i < tail.size(); ++i) state_->memory[at + 1 + i] = static_cast<uint8_t>(tail[i]);
    state_->memory[at + 1 + tail.size()] = 0x0D;
}

void SimulatedPc::set_stdout_redirected(bool redirected) { state_->stdout_redirected = redirected; }
bool SimulatedPc::stdout_redirected() const { return state_->stdout_redirected; }

void SimulatedPc::interrupt(uint8_t number, CpuRegisters& regs) {
    State& s = *state_;
    if (s.stop_reason != StopReason::running) return;
    ++s.call_count;
    // The services write their answers into regs, so the request is kept for the hook and for the
    // size of an AH=48h block.
    CpuRegisters entry = regs;
    std::string line = "INT " + hex16(number).substr(2) + "h " + register_text(entry) +
                       " FL=" + hex16(entry.flags);
    uint8_t function = static_cast<uint8_t>(entry.ax >> 8);
    // The first matching rule ends the run before any service sees the call; regs stay as they
    // came. The call is already in call_count but not yet in dos_calls.
    for (const HangRule& rule : s.hangs) {
        if (hang_matches(rule, s.call_count, number, function)) {
            s.call_log.push_back(line + " -> hangs");
            stop(StopReason::hung, "the machine stopped answering at call " + std::to_string(s.call_count));
            return;
        }
    }
    if (number == 0x21) {
        ++s.dos_calls;
        // dos_calls counts INT 21h alone. With ctrl_break_call at 3, the third DOS call is
        // interrupted; when it is issued again it is the fourth, so the break does not fire twice.
        if (s.ctrl_break_call && *s.ctrl_break_call == s.dos_calls) {
            if (s.break_vector_set) {
                // The call is not carried out: DOS calls INT 23h instead.
                s.break_pending = true;
                s.call_log.push_back(line + " -> Ctrl-Break: INT 23h");
            } else {
                // DOS's own INT 23h handler ends the program.
                s.call_log.push_back(line + " -> Ctrl-Break: ended by DOS");
                s.exit_code = 0;
                stop(StopReason::exited, "ended by Ctrl-Break (the program has no INT 23h handler)");
            }
            return;
        }
    }
    std::string note;
    switch (number) {
        case 0x10: video_interrupt(s, regs, note); break;
        case 0x13: bios_disk_interrupt(s, regs, note); break;
        case 0x16: keyboard_interrupt(s, regs, note); break;
        case 0x21: dos_interrupt(s, regs, note); break;
        default:
            // No handler: the interrupt returns with every register as it was.
            note = "no handler";
            break;
    }
    // Skipped when the service has stopped the machine. It comes before the block record and the
    // log line so that both show the answer the program receives.
    if (s.answer_hook && s.stop_reason == StopReason::running) {
        s.answer_hook(number, entry, regs);
        note = note.empty() ? "hooked" : note + ", hooked";
    }
    // Carry clear means the allocation succeeded. AX is the segment handed out and the entry BX
    // the paragraphs asked for: AX=3000h with BX=0010h records 30000h to 30100h, end excluded.
    if (number == 0x21 && function == 0x48 && (regs.flags & CPU_CARRY) == 0) {
        // The block as the program is told of it, a hook's answer included.
        s.dos_blocks.push_back({linear_address(regs.ax, 0), linear_address(regs.ax, 0) + entry.bx * 16u});
    }
    if (s.after_break) {
        note = note.empty() ? CARRIED_OUT_AFTER_BREAK : note + ", " + CARRIED_OUT_AFTER_BREAK;
        s.after_break = false;
    }
    line += " -> CF=" + std::string((regs.flags & CPU_CARRY) ? "1 " : "0 ") + register_text(regs);
    if (!note.empty()) line += " ; " + note;
    s.call_log.push_back(line);
    // Tested after the answer is logged, so the call that reaches the limit is still complete.
    // Calls that hang or meet Ctrl-Break return earlier and skip this test; with >= the next
    // completed call still trips it.
    if (s.call_limit != 0 && s.call_count >= s.call_limit && s.stop_reason == StopReason::running) {
        stop(StopReason::fault, "call limit of " + std::to_string(s.call_limit) + " reached");
    }
}

void SimulatedPc::set_call_limit(uint64_t calls) { state_->call_limit = calls; }
uint64_t SimulatedPc::call_limit() const { return state_->call_limit; }
const std::vector<SimulatedPc::Block>& SimulatedPc::dos_blocks() const { return state_->dos_blocks; }

// An empty function removes the hook, since interrupt() tests it before calling.
void SimulatedPc::set_answer_hook(AnswerHook hook) { state_->answer_hook = std::move(hook); }

// The first reason wins: a later report, such as a runner's fault after the program exited,
// changes neither reason nor message.
void SimulatedPc::stop(StopReason reason, const std::string& why) {
    if (state_->stop_reason != StopReason::running) return;
    state_->stop_reason = reason;
    state_->stop_message = why;
}

StopReason SimulatedPc::stop_reason() const { return state_->stop_reason; }
const std::string& SimulatedPc::stop_message() const { return state_->stop_message; }
uint8_t SimulatedPc::exit_code() const { return state_->exit_code; }
const std::string& SimulatedPc::stdout_bytes() const { return state_->stdout_bytes; }
// Redirected output counts only as far as it was committed; console output counts in full.
const std::string& SimulatedPc::committed_stdout() const {
    return state_->stdout_redirected ? state_->committed_stdout : state_->stdout_bytes;
}
const std::string& SimulatedPc::stderr_bytes() const { return state_->stderr_bytes; }
const std::string& SimulatedPc::screen_bytes() const { return state_->screen; }

void SimulatedPc::interrupt_after_break(uint8_t number, CpuRegisters& regs) {
    state_->after_break = true;
    interrupt(number, regs);
    // interrupt() clears the flag only when it gets as far as the log note. A hang, another break
    // or a stopped machine returns before that, and the flag would then mark a later, unrelated
    // call.
    state_->after_break = false;
}

// Reading clears the flag, so one interrupted call makes the runner enter the INT 23h handler
// once.
bool SimulatedPc::take_break() {
    const bool pending = state_->break_pending;
    state_->break_pending = false;
    return pending;
}
const std::vector<std::string>& SimulatedPc::call_log() const { return state_->call_log; }

std::string SimulatedPc::call_log_text() const {
    std::string text;
    for (auto& line : state_->call_log) text += line + "\n";
    return text;
}

}  // namespace testbed

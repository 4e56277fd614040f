// The BIOS disk services (INT 13h): a model per drive, with scripted
// answers from the scenario taking precedence.
#include <stdexcept>

#include "testbed/pc_state.h"
#include "testbed/scenario_keys.h"

namespace testbed {

namespace {

constexpr uint8_t STATUS_INVALID_FUNCTION = 0x01;
constexpr uint8_t FIRST_HARD_DISK = 0x80;
constexpr uint8_t FLOPPY_TYPE_1440K = 0x04;
// CX has ten bits for a cylinder number, so AH=08h can report 0 to 1023 at most.
constexpr uint32_t CHS_CYLINDER_LIMIT = 1024;

uint8_t ah_of(const CpuRegisters& r) { return static_cast<uint8_t>(r.ax >> 8); }
uint8_t dl_of(const CpuRegisters& r) { return static_cast<uint8_t>(r.dx & 0xFF); }

// Puts the status in AH and keeps AL, where some functions return a count. Carry follows the
// status: clear for 0, set for anything else, so the two cannot disagree.
void set_status(CpuRegisters& r, uint8_t status) {
    r.ax = static_cast<uint16_t>((r.ax & 0x00FF) | (status << 8));
    if (status == 0) r.flags = static_cast<uint16_t>(r.flags & ~CPU_CARRY);
    else r.flags = static_cast<uint16_t>(r.flags | CPU_CARRY);
}

// Functions that change a disk. The programs must never issue them; the
// model refuses them and marks the call in the log.
bool is_write_function(uint8_t function) {
    switch (function) {
        // The same numbers that platform/service_numbers.h lists as never issued. The testbed has
        // its own copy, so a function added to one list has to be added to the other by hand.
        case 0x03: case 0x05: case 0x06: case 0x07: case 0x0B: case 0x0F:
        case 0x1A: case 0x43:
            return true;
        default:
            return false;
    }
}

// AH=08h: the last cylinder, head and sector number, and the number of
// drives of the drive's kind in DL.
void get_parameters(const SimulatedPc::State& s, CpuRegisters& r) {
    uint8_t drive = dl_of(r);
    const DriveModel* d = s.find_drive(drive);
    // An unknown drive changes only AH and carry; BX, CX and DX come back as the caller passed
    // them.
    if (d == nullptr) {
        set_status(r, STATUS_INVALID_FUNCTION);
        return;
    }
    // The remainder wraps and does not clamp: 1024 cylinders give 1023, 16383 give 1022. The
    // subtraction cannot go below 0 because load_bios_scenario refuses a drive with 0 cylinders;
    // it also holds heads to 1 to 256, so the last head fits a byte.
    uint32_t last_cylinder = (d->geometry.cylinders - 1) % CHS_CYLINDER_LIMIT;
    uint8_t last_head = static_cast<uint8_t>(d->geometry.heads - 1);
    uint8_t sectors = static_cast<uint8_t>(d->geometry.sectors & 0x3F);
    uint8_t count = drive >= FIRST_HARD_DISK ? s.hard_disks() : s.floppies();
    // CH takes the low eight cylinder bits and CL bits 6-7 take bits 8-9, above the sector number.
    // Last cylinder 1022 (3FEh) with 63 sectors gives CX = FEFFh; chs_read in drive_media.cpp
    // unpacks the same layout.
    r.cx = static_cast<uint16_t>(((last_cylinder & 0xFF) << 8) | ((last_cylinder >> 2) & 0xC0) | sectors);
    r.dx = static_cast<uint16_t>((last_head << 8) | count);
    r.ax = 0;
    if (drive < FIRST_HARD_DISK) r.bx = static_cast<uint16_t>((r.bx & 0xFF00) | FLOPPY_TYPE_1440K);
    set_status(r, 0);
}

// The first scripted answer for this call. `nth` counts the calls of this
// function for this drive number, the current one included.
const ScriptedAnswer* find_answer(const SimulatedPc::State& s, uint8_t function, uint8_t drive, uint64_t nth) {
    // The first match in scenario order wins, and an answer without a drive or nth matches
    // whatever was passed. A specific answer therefore has to stand before a general one for the
    // same function, or it is not reached.
    for (const ScriptedAnswer& a : s.answers) {
        if (a.function != function || (a.drive && *a.drive != drive)) continue;
        if (a.nth && *a.nth != nth) continue;
        return &a;
    }
    return nullptr;
}

uint32_t far_linear(uint16_t segment, uint16_t offset) { return linear_address(segment, offset); }

// Where the data of a successful call ended, as a linear address.
bool answer_end(const SimulatedPc::State& s, const DriveModel& d, const CpuRegisters& entry, uint8_t function,
                uint32_t& end) {
    constexpr uint32_t EXT_ANSWER = 74;
    constexpr uint32_t IDENTIFY_BYTES = 512;
    // Takes the registers as they were at entry, since a handler may have changed them. The end
    // follows from the count asked for, not the count moved: AL = 2 with 512-byte sectors ends
    // 1024 bytes after ES:BX.
    switch (function) {
        case 0x25: end = far_linear(entry.es, entry.bx) + IDENTIFY_BYTES; return true;
        case 0x48: end = far_linear(entry.ds, entry.si) + EXT_ANSWER; return true;
        case 0x02: end = far_linear(entry.es, entry.bx) + (entry.ax & 0xFF) * d.media.sector_size; return true;
        case 0x42: {
            const uint32_t packet = far_linear(entry.ds, entry.si);
            // A packet that does not fit in memory names no buffer, so there is no end to report
            // and no overrun follows.
            if (packet + 16 > MEMORY_SIZE) return false;
            const uint8_t* p = &s.memory[packet];
            const uint32_t count = p[2] | (p[3] << 8);
            end = far_linear(static_cast<uint16_t>(p[6] | (p[7] << 8)), static_cast<uint16_t>(p[4] | (p[5] << 8))) +
                  count * d.media.sector_size;
            return true;
        }
        default: return false;
    }
}

}  // namespace

void bios_disk_interrupt(SimulatedPc::State& s, CpuRegisters& r, std::string& note) {
    // The handlers below write their answers into r, while answer_end and apply_override still
    // need the caller's values.
    const CpuRegisters entry = r;
    uint8_t function = ah_of(r);
    uint8_t drive = dl_of(r);
    // Comes before the drive lookup, the call count and the scripted answers, so no scenario can
    // make a write function succeed, and a refused call does not use up an nth.
    if (is_write_function(function)) {
        note = "WRITE FUNCTION REFUSED";
        set_status(r, STATUS_INVALID_FUNCTION);
        return;
    }
    DriveModel* d = s.find_drive(drive);
    uint32_t overrun_at = 0;
    // The end has to be worked out before the handler runs, because ext_read overwrites the count
    // in the packet that answer_end reads.
    const bool may_overrun = d != nullptr && !d->overruns.empty() && answer_end(s, *d, entry, function, overrun_at);
    if (function == 0x08) {
        get_parameters(s, r);
    } else if (d != nullptr && drive_params_interrupt(s, *d, r, note)) {
    } else if (d != nullptr && drive_media_interrupt(s, *d, r, note)) {
        // Reached for failed reads too, since drive_media_interrupt returns true for each read
        // function it handles. Counting after the read means that the clock and the scheduled
        // keystrokes move on only once the read is over.
        count_disk_read(s);
    } else {
        note = d == nullptr ? "no such drive" : "function not modelled";
        set_status(r, STATUS_INVALID_FUNCTION);
    }
    // Looks at the carry of the model's own answer. A scripted answer is applied later, so a call
    // that a script turns into a failure may still have written past its buffer.
    if (may_overrun && (r.flags & CPU_CARRY) == 0) {
        for (const Overrun& o : d->overruns) {
            if (o.function != function) continue;
            for (uint32_t i = 0; i < o.bytes && overrun_at + i < MEMORY_SIZE; ++i) s.memory[overrun_at + i] = o.fill;
            note += ", " + std::to_string(o.bytes) + " bytes past the buffer";
        }
    }
    // Function and drive share one key: AH=42h on drive 80h counts under 4280h. The count goes up
    // before the search, so the first call is nth 1 and an answer with nth 0 never matches.
    uint64_t nth = ++s.calls_by_function_and_drive[static_cast<uint16_t>((function << 8) | drive)];
    if (const ScriptedAnswer* a = find_answer(s, function, drive, nth)) {
        // The override changes the registers after the model has run, so sectors already moved to
        // memory and the disk read count stay as they are.
        apply_override(a->result, entry, r);
        note = note.empty() ? "scripted" : note + ", scripted";
    }
    // GRUB 2's drivemap handler returns from every call with interrupts
    // disabled; the caller's next call then enters with IF clear too.
    if (s.interrupts_off) r.flags = static_cast<uint16_t>(r.flags & ~CPU_INTERRUPT_ENABLE);
}

void load_bios_scenario(SimulatedPc::State& s, const nlohmann::json& bios) {
    check_keys(bios, BIOS_KEYS, "bios");
    if (bios.contains("floppy_count")) s.floppy_count = static_cast<uint8_t>(json_number(bios.at("floppy_count"), "floppy_count"));
    if (bios.contains("hard_disk_count")) s.hard_disk_count = static_cast<uint8_t>(json_number(bios.at("hard_disk_count"), "hard_disk_count"));
    if (bios.contains("interrupts_off")) s.interrupts_off = bios.at("interrupts_off").get<bool>();
    if (bios.contains("drives")) {
        for (auto& d : bios.at("drives")) {
            check_keys(d, DRIVE_KEYS, "bios.drives entry");
            DriveModel model;
            model.number = static_cast<uint8_t>(json_number(d.at("drive"), "drive"));
            model.geometry.cylinders = json_number(d.at("cylinders"), "cylinders");
            model.geometry.heads = json_number(d.at("heads"), "heads");
            model.geometry.sectors = json_number(d.at("sectors"), "sectors");
            // get_parameters subtracts 1 from both numbers and keeps the last head in a byte,
            // which these bounds make possible: 256 heads give 255.
            if (model.geometry.cylinders == 0 || model.geometry.heads == 0 || model.geometry.heads > 256)
                throw std::runtime_error("bios.drives: cylinders must be 1 or more, heads 1 to 256");
            if (s.find_drive(model.number)) throw std::runtime_error("bios.drives: drive listed twice");
            // The geometry has to be filled in by now, because load_drive_media multiplies it out
            // to get the default size of the disk.
            load_drive_params(model, d);
            load_drive_media(model, d);
            if (d.contains("overruns")) {
                for (auto& o : d.at("overruns")) {
                    check_keys(o, OVERRUN_KEYS, "bios.drives.overruns entry");
                    Overrun overrun;
                    overrun.function = static_cast<uint8_t>(json_number(o.at("ah"), "overruns.ah"));
                    overrun.bytes = json_number(o.at("bytes"), "overruns.bytes");
                    if (o.contains("fill")) overrun.fill = static_cast<uint8_t>(json_number(o.at("fill"), "overruns.fill"));
                    model.overruns.push_back(overrun);
                }
            }
            s.drives.push_back(model);
        }
    }
    if (bios.contains("answers")) {
        for (auto& a : bios.at("answers")) {
            check_keys(a, ANSWER_KEYS, "bios.answers entry");
            ScriptedAnswer answer;
            answer.function = static_cast<uint8_t>(json_number(a.at("ah"), "answers.ah"));
            if (a.contains("drive")) answer.drive = static_cast<uint8_t>(json_number(a.at("drive"), "answers.drive"));
            if (a.contains("nth")) answer.nth = json_number(a.at("nth"), "answers.nth");
            answer.result = parse_override(a.at("return"));
            // Kept in the order of the scenario, which decides between answers that match the same
            // call.
            s.answers.push_back(answer);
        }
    }
}

}  // namespace testbed

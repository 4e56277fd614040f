#include "geomchk/sector_probing/lba0_read_check.h"

#include "common/text_output.h"
#include "geomchk/bios_disk/ext_info.h"
#include "geomchk/bios_disk/sector_reads.h"
#include "geomchk/bios_disk/transfer_guard.h"
#include "geomchk/run_state/settings.h"
#include "geomchk/run_state/trace.h"
#include "geomchk/sector_probing/random.h"

namespace {

constexpr uint16_t PARAGRAPHS_PER_SECTOR = SECTOR_BYTES / 16;
constexpr uint16_t TOP_SEGMENT = 0xFFFF;

// The sector after `sector` in the read-test buffer: 512 bytes on,
// reached by moving the segment 32 paragraphs with the offset unchanged,
// so a buffer of more than 64 KiB is walked without the offset wrapping.
// Where the segment would pass FFFFh (a buffer that reaches into the HMA)
// the sector is reached from segment FFFFh instead, so that it never wraps
// to the bottom of memory: the 16-bit sum then holds the paragraphs past
// 10000h, and the sector lies sum + 1 paragraphs past FFFF:offset.
void next_sector(FarPtr& sector) {
    sector.segment = static_cast<uint16_t>(sector.segment + PARAGRAPHS_PER_SECTOR);
    if (sector.segment >= PARAGRAPHS_PER_SECTOR) return;
    sector.offset = static_cast<uint16_t>(sector.offset + ((sector.segment + 1u) << 4));
    sector.segment = TOP_SEGMENT;
}

// The next 512 values of random_below(256), in order. The state stays in a
// local (a register) and the loop is unrolled, so each value costs a few
// instructions; it is stored back into random_seed once at the end. Out
// of line, so the loop has the registers to itself.
__attribute__((noinline)) void draw_sector_pattern(uint8_t* pattern) {
    constexpr uint16_t UNROLL = 4;
    static_assert(SECTOR_BYTES % UNROLL == 0, "the unrolled loop covers whole sectors");
    uint32_t state = random_seed;
    for (uint16_t i = 0; i < SECTOR_BYTES; i += UNROLL) {
        pattern[i] = random_byte(state);
        pattern[i + 1] = random_byte(state);
        pattern[i + 2] = random_byte(state);
        pattern[i + 3] = random_byte(state);
    }
    random_seed = state;
}

// The next sector's pattern, drawn into a near buffer, then stored into
// `sector` as a block (`compare` false) or compared with it as a block
// (`compare` true); then `sector` moves on to the next sector of the
// buffer. True when the compare found the sector still holding the
// pattern. A sector lies within one segment (offset 0 or 8 below segment
// FFFFh, plus 511). One routine for both walks over the buffer.
__attribute__((noinline)) bool pattern_pass(FarPtr& sector, bool compare) {
    uint8_t pattern[SECTOR_BYTES];
    draw_sector_pattern(pattern);
    bool untouched = false;
    if (compare) untouched = far_matches_block(sector, pattern, SECTOR_BYTES);
    else far_write_block(sector, pattern, SECTOR_BYTES);
    next_sector(sector);
    return untouched;
}

}  // namespace

void fill_pattern(FarPtr sector) { pattern_pass(sector, false); }

// All 512 values are drawn whatever the sector holds, so the next sector's
// compare stays in step with the fill.
bool pattern_differs(FarPtr sector) { return !pattern_pass(sector, true); }

namespace {

// Step 1: a fresh pattern in every sector of the buffer. Returns the
// address just past the last sector, where the guard bytes go.
FarPtr fill_read_buffer(FarPtr buffer, uint16_t count) {
    FarPtr sector = buffer;
    for (uint16_t i = 0; i < count; ++i) pattern_pass(sector, false);
    return sector;
}

// Step 2: the start of the line, on its way to the file before the BIOS
// call in every mode, so that a log shows which read hung.
void announce_read(uint16_t count) {
    out_str("Read ");
    out_udec(count);
    out_str(" Sectors @ 0 LBA... ");
    commit_output();
}

// Step 3: the one multi-sector read, with guard bytes at `guard`, right
// after the last sector (run allocates room for them). A fault found here
// is noted and reported once the line is complete.
ReadResult guarded_read(uint8_t drive, FarPtr buffer, uint16_t count, FarPtr guard) {
    arm_far_guard(guard);
    const ReadResult code = read_sectors(drive, 0, count, buffer);
    if (far_guard_changed(guard)) {
        note_handler_fault(HandlerFault::overrun, ext_in_use ? DISK_EXT_READ : DISK_READ_SECTORS,
                           static_cast<uint32_t>(count) * SECTOR_BYTES);
    }
    return code;
}

// Step 4, a failed read: "Error: N (XXXXh)".
void write_read_error(ReadResult code) {
    out_str("Error: ");
    out_udec(code);
    out_str(" (");
    out_hex(code, 4);
    out_str("h)");
}

// Step 4, a successful read: "Success", then the runs of sectors whose
// pattern is still there, the fill's stream replayed sector for sector.
// Each run is written as "a" or "a-b", the first after the list's lead-in
// and each further one after a comma; the turn at i = count closes a run
// that reaches the last sector.
void write_success(FarPtr buffer, uint16_t count) {
    out_str("Success");
    FarPtr sector = buffer;
    const char* separator = ", but these sectors are untouched: ";
    uint16_t run_length = 0;  // untouched sectors right before sector i
    for (uint16_t i = 0; i <= count; ++i) {
        if (i < count && pattern_pass(sector, true)) {
            if (run_length++ == 0) {
                out_str(separator);
                separator = ",";
                out_udec(i);
            }
        } else {
            if (run_length > 1) {
                out_str("-");
                out_udec(static_cast<uint16_t>(i - 1));
            }
            run_length = 0;
        }
    }
}

}  // namespace

void lba0_read_test(uint8_t drive) {
    if (ext_info.sector_size != SECTOR_BYTES) {
        out_line("Skipping Reading Sectors @ LBA 0: Sector Size <> 512");
        return;
    }
    // The settings are read where they are used, not copied: the read
    // cannot change them, since every INT 13h call checks them and repairs
    // them (run_state/settings.h); globals cost less to reach than locals.
    seed_random();
    const uint32_t stream = random_seed;
    const FarPtr guard = fill_read_buffer(settings.read_buffer, settings.read_count);
    announce_read(settings.read_count);
    hold_fault_lines(true);
    const ReadResult code = guarded_read(drive, settings.read_buffer, settings.read_count, guard);
    if (code == READ_OK) {
        random_seed = stream;
        write_success(settings.read_buffer, settings.read_count);
    } else {
        write_read_error(code);
    }
    out_newline();
    hold_fault_lines(false);
    report_handler_faults();
}

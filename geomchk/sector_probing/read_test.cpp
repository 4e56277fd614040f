#include "geomchk/sector_probing/read_test.h"

#include "common/render.h"
#include "common/text_output.h"
#include "geomchk/bios_disk/ext_info.h"
#include "geomchk/bios_disk/sector_reads.h"
#include "geomchk/bios_disk/transfer_guard.h"
#include "geomchk/run_state/settings.h"
#include "geomchk/run_state/trace.h"
#include "geomchk/sector_probing/random.h"

namespace {

constexpr uint16_t PARAGRAPHS_PER_SECTOR = SECTOR_BYTES / 16;

}  // namespace

FarPtr read_buffer_sector(FarPtr buffer, uint16_t index) {
    const uint32_t segment = buffer.segment + static_cast<uint32_t>(PARAGRAPHS_PER_SECTOR) * index;
    if (segment <= 0xFFFF) return make_far(static_cast<uint16_t>(segment), buffer.offset);
    constexpr uint16_t TOP_SEGMENT = 0xFFFF;
    return make_far(TOP_SEGMENT, static_cast<uint16_t>(((segment - TOP_SEGMENT) << 4) + buffer.offset));
}

namespace {

// The next 512 values of random_below(256), in order. The state stays in a
// local (a register) and the loop is unrolled, so each value costs a few
// instructions; it is stored back into random_seed once at the end.
void draw_sector_pattern(uint8_t* pattern) {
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

}  // namespace

// The pattern is drawn into a near buffer and moved to the DOS buffer as a
// block: a sector lies within one segment (offset 0 or 8, plus 511).
void fill_pattern(FarPtr sector) {
    uint8_t pattern[SECTOR_BYTES];
    draw_sector_pattern(pattern);
    far_write_block(sector, pattern, SECTOR_BYTES);
}

// All 512 values are drawn whatever the sector holds, so the next sector's
// compare stays in step with the fill.
bool pattern_differs(FarPtr sector) {
    uint8_t pattern[SECTOR_BYTES];
    draw_sector_pattern(pattern);
    return !far_matches_block(sector, pattern, SECTOR_BYTES);
}

namespace {

// Step 1: a fresh pattern in every sector of the buffer. Returns the
// generator's state before the fill, from which the compare replays the
// same stream.
uint32_t fill_read_buffer(FarPtr buffer, uint16_t count) {
    seed_random();
    const uint32_t stream = random_seed;
    for (uint16_t i = 0; i < count; ++i) fill_pattern(read_buffer_sector(buffer, i));
    return stream;
}

// Step 2: the start of the line, on its way to the file before the BIOS
// call in every mode, so that a log shows which read hung.
void announce_read(uint16_t count) {
    out_str("Read ");
    out_text(udec_text(count));
    out_str(" Sectors @ 0 LBA... ");
    commit_output();
}

// Step 3: the one multi-sector read, with guard bytes after the last
// sector (run allocates room for them). A fault found here is noted and
// reported once the line is complete. The guard is addressed from the
// last sector's segment: a segment one sector further on could pass FFFFh
// and wrap to the bottom of memory.
ReadResult guarded_read(uint8_t drive, FarPtr buffer, uint16_t count) {
    const FarPtr guard = far_offset(read_buffer_sector(buffer, static_cast<uint16_t>(count - 1)), SECTOR_BYTES);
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
    out_text(udec_text(code));
    out_str(" (");
    out_text(hex4(code));
    out_str("h)");
}

// One run of untouched sectors, "a" or "a-b", after the list's lead-in or
// a comma.
void write_untouched_run(uint16_t first, uint16_t last, bool after_another) {
    out_str(after_another ? "," : ", but these sectors are untouched: ");
    out_text(udec_text(first));
    if (last > first) {
        out_str("-");
        out_text(udec_text(last));
    }
}

// Step 4, a successful read: "Success", then the sectors whose pattern is
// still there, the fill's stream replayed sector for sector.
void write_success(FarPtr buffer, uint16_t count, uint32_t stream) {
    out_str("Success");
    random_seed = stream;
    bool in_run = false;
    bool listed_any = false;
    uint16_t run_first = 0;
    for (uint16_t i = 0; i <= count; ++i) {
        const bool untouched = i < count && !pattern_differs(read_buffer_sector(buffer, i));
        if (untouched && !in_run) run_first = i;
        if (!untouched && in_run) {
            write_untouched_run(run_first, static_cast<uint16_t>(i - 1), listed_any);
            listed_any = true;
        }
        in_run = untouched;
    }
}

}  // namespace

void lba0_read_test(uint8_t drive) {
    if (ext_info.sector_size != SECTOR_BYTES) {
        out_line("Skipping Reading Sectors @ LBA 0: Sector Size <> 512");
        return;
    }
    const uint16_t count = settings.read_count;
    const FarPtr buffer = settings.read_buffer;

    const uint32_t stream = fill_read_buffer(buffer, count);
    announce_read(count);
    hold_fault_lines(true);
    const ReadResult code = guarded_read(drive, buffer, count);
    if (code == READ_OK) write_success(buffer, count, stream);
    else write_read_error(code);
    out_newline();
    hold_fault_lines(false);
    report_handler_faults();
}

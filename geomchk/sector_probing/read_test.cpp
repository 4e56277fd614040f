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

void lba0_read_test(uint8_t drive) {
    if (ext_info.sector_size != SECTOR_BYTES) {
        out_line("Skipping Reading Sectors @ LBA 0: Sector Size <> 512");
        return;
    }
    const uint16_t count = settings.read_count;
    const FarPtr buffer = settings.read_buffer;

    seed_random();
    const uint32_t saved = random_seed;
    for (uint16_t i = 0; i < count; ++i) fill_pattern(read_buffer_sector(buffer, i));

    out_str("Read ");
    out_text(udec_text(count));
    out_str(" Sectors @ 0 LBA... ");
    // In every mode: the start of the line reaches the file before the BIOS
    // call, so a log shows which read hung.
    commit_output();

    // Guard bytes after the last sector (run allocates room for them); a
    // fault found during the read is reported once the line is complete.
    // Addressed from the last sector's segment: a segment one sector further
    // on could pass FFFFh and wrap to the bottom of memory.
    const FarPtr guard = far_offset(read_buffer_sector(buffer, static_cast<uint16_t>(count - 1)), SECTOR_BYTES);
    arm_far_guard(guard, GUARD_BYTES);
    hold_fault_lines(true);
    ReadResult code = read_sectors(drive, 0, count, buffer);
    if (far_guard_changed(guard, GUARD_BYTES)) {
        note_handler_fault(HandlerFault::overrun, ext_in_use ? DISK_EXT_READ : DISK_READ_SECTORS,
                           static_cast<uint32_t>(count) * SECTOR_BYTES);
    }
    if (code != READ_OK) {
        out_str("Error: ");
        out_text(udec_text(code));
        out_str(" (");
        out_text(hex4(code));
        out_str("h)");
        out_newline();
        hold_fault_lines(false);
        report_handler_faults();
        return;
    }

    out_str("Success");
    // Replay the stream drawn for the fill, sector for sector.
    random_seed = saved;
    bool prev_touched = true;
    bool first_run = true;
    uint16_t run_start = 0;
    for (uint16_t i = 0; i < count; ++i) {
        if (!pattern_differs(read_buffer_sector(buffer, i))) {
            if (prev_touched) {
                if (first_run) {
                    out_str(", but these sectors are untouched: ");
                    first_run = false;
                } else {
                    out_str(",");
                }
                out_text(udec_text(i));
                run_start = i;
            }
            prev_touched = false;
        } else {
            if (!prev_touched && i - 1 > run_start) {
                out_str("-");
                out_text(udec_text(i - 1u));
            }
            prev_touched = true;
        }
    }
    if (!prev_touched && count - 1 > run_start) {
        out_str("-");
        out_text(udec_text(count - 1u));
    }
    out_newline();
    hold_fault_lines(false);
    report_handler_faults();
}

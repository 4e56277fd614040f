#include "geomchk/sector_probing/hidden_search.h"

#include "common/text_output.h"
#include "geomchk/bios_disk/ext_info.h"
#include "geomchk/bios_disk/sector_reads.h"
#include "geomchk/bios_disk/transfer_guard.h"
#include "geomchk/run_state/run_exit.h"
#include "geomchk/run_state/settings.h"
#include "geomchk/sector_probing/echo_check.h"
#include "geomchk/sector_probing/random.h"
#include "platform/byte_blocks.h"
#include "platform/machine.h"

namespace {

constexpr int64_t LBA_MAX = 0x7FFFFFFFFFFFFFFFLL;

// The positions of a search are kept as offsets from the reported total,
// at most SEARCH_SPAN (the dichotomy's lower bound starts at -1, the last
// reported sector), so that they fit 32 bits and only positions that are
// really probed are ever formed as LBAs. With a total close to 2^63 the
// positions further on no longer fit an int64_t; the searches stop before
// them instead of overflowing.

// The largest offset past `total` whose position does not pass `limit`,
// and at most SEARCH_SPAN; 0 when `total` lies past `limit` already.
uint32_t span_below(int64_t total, int64_t limit) {
    if (total > limit) return 0;
    // Exact even for a negative total, where limit - total passes LBA_MAX.
    const uint64_t span = static_cast<uint64_t>(limit) - static_cast<uint64_t>(total);
    return span < SEARCH_SPAN ? static_cast<uint32_t>(span) : SEARCH_SPAN;
}

void probe_offset(SearchState& s, int32_t offset) { s.probe(s, s.total + offset); }

void overflow_warning() {
    out_line("*** INT 13h handler doesn't respond correctly to overflow sectors or Drive has >2G hidden sectors");
}

// The program's probe: pattern into probe_buffer and the guard fill past
// it, one-sector read_sectors, the guard check, then the compare of the
// sector with the pattern.
void probe_sector(SearchState& s, int64_t lba) {
    __builtin_memcpy(s.probe_buffer, s.pattern_buffer, s.sector_size);
    uint8_t* const past = s.probe_buffer + s.sector_size;
    arm_guard(past, s.probe_guard);
    FarPtr where = s.probe_buffer == transfer_block.buffer
                       ? transfer_address()
                       : far_address(s.probe_buffer, static_cast<uint16_t>(s.sector_size + s.probe_guard));
    s.probe_status = static_cast<int16_t>(read_sectors(s.drive, lba, 1, where));
    if (guard_changed(past, s.probe_guard)) {
        note_handler_fault(HandlerFault::overrun, ext_in_use ? DISK_EXT_READ : DISK_READ_SECTORS, s.sector_size);
    }
    report_handler_faults();
    if (s.probe_status != PROBE_READABLE) return;
    // Success: the data must really have arrived (one string compare on DOS).
    if (byte_blocks::same_bytes(s.probe_buffer, s.pattern_buffer, s.sector_size)) s.probe_status = PROBE_UNTOUCHED;
}

}  // namespace

uint32_t walk_sectors(SearchState& s, int64_t first, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        s.probe(s, first + i);
        if (s.probe_status != PROBE_READABLE) return i;
    }
    return count;
}

void search_linear(SearchState& s) {
    // total .. total + SEARCH_SPAN: 2^31 - 1 sectors, fewer when the last
    // of them would lie past the largest LBA an int64_t holds.
    const uint32_t count = span_below(s.total, LBA_MAX) + 1;
    const uint32_t readable = s.walk(s, s.total, count);
    if (readable < count) {
        s.result = s.total + readable;
        return;
    }
    overflow_warning();
}

void search_dichotomy(SearchState& s) {
    // Growth: probes at +0, +2, +6, ..., +(2^k - 2) until one is not
    // readable. The last reported sector (offset -1) is taken as readable.
    // A next offset past SEARCH_SPAN, past CHS_LBA_CAP without the
    // extensions or past the largest LBA: the range has run out.
    const uint32_t span = span_below(s.total, s.lba_capped ? CHS_LBA_CAP : LBA_MAX);
    uint32_t current = 0;
    for (;;) {
        probe_offset(s, static_cast<int32_t>(current));
        if (s.probe_status != PROBE_READABLE) break;
        current = 2 * current + 2;
        if (current > span) {
            overflow_warning();
            return;
        }
    }
    // Bisection between the last readable offset, the growth probe before
    // (current / 2 - 1, or -1 when the first probe failed), and the first
    // unreadable one.
    int32_t low = static_cast<int32_t>(current / 2) - 1;
    int32_t high = static_cast<int32_t>(current);
    while (high - low > 1) {
        const int32_t mid = low + (high - low) / 2;
        probe_offset(s, mid);
        if (s.probe_status != PROBE_READABLE) high = mid;
        else low = mid;
    }
    s.result = s.total + high;
}

int64_t find_real_size(uint8_t drive) {
    // Static: the inlined searches then reach its fields by address rather
    // than through a pointer register, which is shorter 16-bit code. One
    // search runs at a time.
    static SearchState s;
    s.drive = drive;
    s.total = ext_info.total_sectors;
    s.result = s.total;
    // Without the extensions the probes are CHS reads, which need a geometry.
    if (!ext_in_use && (ext_info.heads == 0 || ext_info.sectors_per_track == 0)) return s.result;
    s.sector_size = ext_info.sector_size;
    // Without bytes to compare every successful read would look untouched.
    if (s.sector_size == 0) return s.result;
    s.lba_capped = !ext_in_use;

    // Room for one 512-byte sector more than asked, then the guard bytes:
    // a sector of up to 512 bytes in the transfer buffer, a larger one in
    // a heap block as long.
    const bool in_transfer = s.sector_size <= TRANSFER_ASKED_MAX;
    if (in_transfer) {
        s.probe_buffer = transfer_block.buffer;
        s.probe_guard = static_cast<uint16_t>(TRANSFER_BUFFER_BYTES + GUARD_BYTES - s.sector_size);
    } else {
        // Past 64 KiB - 1 the heap cannot hold the block anyway.
        uint16_t bytes = static_cast<uint16_t>(s.sector_size + TRANSFER_ROOM + GUARD_BYTES);
        if (bytes < s.sector_size) bytes = 0xFFFF;  // the sum wrapped
        s.probe_buffer = static_cast<uint8_t*>(heap_alloc_or_exit(bytes));
        s.probe_guard = TRANSFER_ROOM + GUARD_BYTES;
    }
    s.pattern_buffer = static_cast<uint8_t*>(heap_alloc_or_exit(s.sector_size));
    seed_random();
    uint32_t state = random_seed;
    for (uint16_t i = s.sector_size; i != 0;) {
        --i;
        s.pattern_buffer[i] = random_byte(state);
    }
    random_seed = state;

    // Each search probes at least once, which sets probe_status.
    s.probe = probe_sector;
    s.walk = walk_sectors;
    if (settings.linear_search) search_linear(s);
    else search_dichotomy(s);
    // Only the last probe decides: a handler that answered success without
    // data where the search ended.
    if (s.probe_status == PROBE_UNTOUCHED) out_line("*** INT 13h handler doesn't respond correctly to overflow sectors");
    // Sectors found past the reported end: real ones, or a handler that
    // repeats the previous transfer there?
    echo_warning(echo_test(s));

    heap_free(s.pattern_buffer);
    if (!in_transfer) heap_free(s.probe_buffer);
    return s.result;
}

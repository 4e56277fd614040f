#include "geomchk/sector_probing/hidden_search.h"

#include "common/text_output.h"
#include "geomchk/bios_disk/ext_info.h"
#include "geomchk/bios_disk/sector_reads.h"
#include "geomchk/bios_disk/transfer_guard.h"
#include "geomchk/run_state/run_exit.h"
#include "geomchk/run_state/settings.h"
#include "geomchk/sector_probing/echo_check.h"
#include "geomchk/sector_probing/random.h"
#include "geomchk/sector_probing/search_watch.h"
#include "geomchk/sector_probing/wrap_check.h"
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

// After a probe at `lba`: true when the user asked to stop the search.
// Always inlined: after most probes it is one count and one compare.
__attribute__((always_inline)) inline bool watch_probe(int64_t lba) {
    ++watch_count.reads;
    const uint16_t now = bios_tick_count();
    return now != watch_count.seen && watch_tick(lba, now);
}

// A probe of the dichotomy, then the watch: Esc stops the search.
void probe_offset(SearchState& s, int32_t offset) {
    const int64_t lba = s.total + offset;
    s.probe(s, lba);
    if (watch_probe(lba)) s.stopped = true;
}

void overflow_warning() {
    out_line("*** INT 13h handler doesn't respond correctly to overflow sectors or Drive has >2G hidden sectors");
}

// `lba` - 1 without overflow: a reported total of -2^63 gives 2^63 - 1,
// a position no search ever reads.
int64_t before(int64_t lba) { return static_cast<int64_t>(static_cast<uint64_t>(lba) - 1); }

// The range ran out; `last` is the offset of the last (readable) probe.
void range_ran_out(SearchState& s, int64_t last) {
    s.highest = s.total + last;
    s.ran_out = true;
    watch_pause();
    overflow_warning();
}

// The user stopped the search; `last` is the offset of the last readable
// position found (-1: the last reported sector, taken as readable). The
// size is the position after it, except after the largest LBA, where the
// size would pass what an int64_t holds: it stays at that LBA.
void stopped_at(SearchState& s, int64_t last) {
    const int64_t past = last + 1;
    const bool at_largest = s.total > LBA_MAX - past;
    s.result = at_largest ? LBA_MAX : s.total + past;
    s.highest = at_largest ? LBA_MAX : before(s.result);
    watch_pause();
    out_str("*** Search stopped by the user at LBA ");
    out_udec64(static_cast<uint64_t>(s.highest));
    out_newline();
}

// The offset of s.bound past the total; past the search range (no bound)
// SEARCH_SPAN + 1, which the growth never reaches.
uint32_t bound_offset(const SearchState& s) {
    if (s.bound == 0) return SEARCH_SPAN + 1;
    if (s.bound <= s.total) return 0;
    const uint64_t offset = static_cast<uint64_t>(s.bound) - static_cast<uint64_t>(s.total);
    return offset > SEARCH_SPAN ? SEARCH_SPAN + 1 : static_cast<uint32_t>(offset);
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
        const int64_t lba = first + i;
        s.probe(s, lba);
        if (s.probe_status != PROBE_READABLE) return i;
        if (watch_probe(lba)) {
            s.stopped = true;
            return i + 1;
        }
    }
    return count;
}

void search_linear(SearchState& s) {
    // total .. total + SEARCH_SPAN: 2^31 - 1 sectors, fewer when the last
    // of them would lie past the largest LBA an int64_t holds.
    const uint32_t count = span_below(s.total, LBA_MAX) + 1;
    const uint32_t readable = s.walk(s, s.total, count);
    if (s.stopped) {
        stopped_at(s, static_cast<int64_t>(readable) - 1);
        return;
    }
    if (readable < count) {
        s.result = s.total + readable;
        s.highest = before(s.result);
        return;
    }
    range_ran_out(s, static_cast<int64_t>(count) - 1);
}

void search_dichotomy(SearchState& s) {
    // Growth: probes at +0, +2, +6, ..., +(2^k - 2) until one is not
    // readable. The last reported sector (offset -1) is taken as readable.
    // A next offset past SEARCH_SPAN, past CHS_LBA_CAP without the
    // extensions or past the largest LBA: the range has run out. An offset
    // at or past the bound is not probed and counts as unreadable.
    const uint32_t span = span_below(s.total, s.lba_capped ? CHS_LBA_CAP : LBA_MAX);
    const uint32_t bound = bound_offset(s);
    int32_t low = -1;  // the last readable offset
    uint32_t current = 0;
    for (;;) {
        if (current >= bound) {
            current = bound;
            break;
        }
        probe_offset(s, static_cast<int32_t>(current));
        if (s.probe_status != PROBE_READABLE) break;
        low = static_cast<int32_t>(current);
        if (s.stopped) break;
        current = 2 * current + 2;
        if (current > span) {
            range_ran_out(s, low);
            return;
        }
    }
    // Bisection between the last readable offset and the first unreadable
    // one.
    int32_t high = static_cast<int32_t>(current);
    while (!s.stopped && high - low > 1) {
        const int32_t mid = low + (high - low) / 2;
        probe_offset(s, mid);
        if (s.probe_status != PROBE_READABLE) high = mid;
        else low = mid;
    }
    if (s.stopped) {
        stopped_at(s, low);
        return;
    }
    s.result = s.total + high;
    s.highest = before(s.result);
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
    s.bound = 0;
    s.ran_out = false;
    s.stopped = false;
    watch_begin(drive);
    if (settings.linear_search) search_linear(s);
    else search_dichotomy(s);
    int16_t last_status = s.probe_status;
    // Sectors found past the reported end, or none that could not be
    // read: a handler that wraps the address reads the disk's first
    // sectors again, from 2^k on. The search then ends at 2^k.
    if (!s.stopped && (s.ran_out || s.result > s.total)) {
        const uint8_t k = wrap_check(s);
        if (k != 0) {
            s.bound = int64_t{1} << k;
            wrap_warning(k, s.bound);
            s.ran_out = false;
            if (settings.linear_search) {
                // The walk read every sector up to the bound and past it.
                s.result = s.bound;
                s.highest = s.bound - 1;
                last_status = PROBE_READABLE;
            } else {
                s.result = s.total;
                search_dichotomy(s);
                last_status = s.probe_status;
            }
        }
    }
    watch_pause();
    // Only the last probe of the search decides: a handler that answered
    // success without data where the search ended.
    if (last_status == PROBE_UNTOUCHED) out_line("*** INT 13h handler doesn't respond correctly to overflow sectors");
    // Sectors read past the reported end: real ones, or a handler that
    // repeats the previous transfer there? Not asked once the user stopped.
    if (!s.stopped) echo_warning(echo_test(s, s.ran_out ? s.highest : before(s.result)));

    heap_free(s.pattern_buffer);
    if (!in_transfer) heap_free(s.probe_buffer);
    return s.result;
}

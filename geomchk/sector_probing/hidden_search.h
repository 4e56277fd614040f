// The search for sectors past the reported end of the disk.
//
// Starting at the total that the BIOS reported, single sectors are read at
// and past that end. A sector counts as readable only when the read reports
// success and its data really arrives: the buffer is preset with a random
// pattern, and a read that leaves the pattern intact counts as not
// readable. The default dichotomy doubles its step until a read fails and
// then bisects; the linear walk reads one sector after another. When the
// search finds more sectors than reported or runs out of its range, the
// wrap test (wrap_check.h) looks for a handler that reads LBA 2^k on as
// LBA 0 on, and then searches again below 2^k; the echo test
// (echo_check.h) tells real sectors past the end from a handler that
// repeats its previous transfer. Each adds a warning line for what it
// finds. A long search shows its progress on the screen and stops at Esc
// (search_watch.h).
#pragma once

#include <stdint.h>

// The drive's real number of sectors: the first LBA at or past the
// reported total that cannot really be read. Returns total_sectors of
// ext_info when it does not search (no extensions and no CHS geometry, a
// sector size of 0) and when the search range runs out.
int64_t find_real_size(uint8_t drive);

// ---- The search itself, over a substitutable probe ----

// probe_status of a readable sector (the read succeeded and changed the
// buffer) and of an untouched one (success, but the pattern is intact).
// Any other value is the failed read's ReadResult, 1 to 256.
constexpr int16_t PROBE_READABLE = 0;
constexpr int16_t PROBE_UNTOUCHED = -1;

// Sectors past the reported end that a search probes at most, after the
// one at the end itself: the linear walk reads them all, the dichotomy's
// growth probes +2^k - 2 up to +SEARCH_SPAN.
constexpr uint32_t SEARCH_SPAN = 2147483646;    // 2^31 - 2
// Without the extensions the dichotomy probes no position past this (a CHS
// LBA is at most 31 bits).
constexpr int64_t CHS_LBA_CAP = 2147483647;     // 2^31 - 1

struct SearchState {
    uint8_t drive;
    int64_t total;           // total_sectors when the search started
    int64_t result;          // total, until a search ends normally
    bool lba_capped;         // without the extensions: CHS_LBA_CAP bounds the positions
    int64_t bound;           // above total: no probe at or past it, reaching it counts as
                             // the first unreadable position (the dichotomy); 0: none
    int64_t highest;         // the highest position the search read, when it ended
    bool ran_out;            // the search range ran out (the overflow warning was written)
    bool stopped;            // the user stopped the search (Esc); result is the last
                             // readable position + 1
    uint16_t sector_size;
    uint8_t* probe_buffer;   // each probe reads into this
    uint16_t probe_guard;    // bytes past sector_size in probe_buffer, preset and checked by each probe
    uint8_t* pattern_buffer; // the random reference, made once per search
    int16_t probe_status;    // outcome of the most recent probe
    // Probes the sector at `lba` and sets probe_status (the program's own
    // probe: pattern and guard fill, one-sector read, guard check, compare).
    void (*probe)(SearchState& s, int64_t lba);
    // Probes `first`, `first` + 1, ... for at most `count` sectors, stopping
    // at the first one that is not readable, and returns how many were
    // readable (`count` when all were). first + count - 1 must be a valid
    // int64_t (walk_sectors).
    uint32_t (*walk)(SearchState& s, int64_t first, uint32_t count);
};

// The program's walk: s.probe at each position in turn; after each
// readable one the watch may stop it (s.stopped, the count so far).
uint32_t walk_sectors(SearchState& s, int64_t first, uint32_t count);

// Both set s.result and s.highest when they end normally and leave
// s.probe_status as their last probe left it. When the range runs out they
// write the overflow warning, keep s.result and set s.ran_out; when the
// user stops them they write "*** Search stopped by the user at LBA N"
// (N the last readable position found, result N + 1) and set s.stopped.
void search_linear(SearchState& s);
void search_dichotomy(SearchState& s);


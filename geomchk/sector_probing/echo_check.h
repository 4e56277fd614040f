// The echo test: tells sectors that really lie past the reported end from
// a handler that answers reads past its disk's end with success and the
// data of the previous transfer (DOSBox 0.74 past its image end).
//
// When the search has found more sectors than the BIOS reported, the last
// of them (F) is read right after an in-range sector A and again right
// after an in-range sector B whose data differs from A's. Where A and B
// differ, a real sector cannot hold A's byte the first time and B's the
// second; an echoing handler does, at more than half of those bytes (the
// rest may be overwritten, as DOSBox overwrites part of its copy). Every
// read goes through the search's probe, which presets the buffer with the
// search's pattern, so a handler that moves nothing leaves the pattern
// behind and is not taken for one that echoes.
#pragma once

#include <stdint.h>

#include "geomchk/sector_probing/hidden_search.h"

enum class EchoVerdict : uint8_t {
    cannot_tell,    // no two readable in-range sectors differ, or a read failed
    real_data,      // F answers with data of its own
    echoes,         // F follows the previous read's data both times
    moves_nothing,  // a read of F succeeded and left the pattern in the buffer
};

// In-range sectors tried as B after A (LBA 0): the last reported sector,
// the middle, LBA 1 and the first quarter, skipping repeats and LBA 0.
constexpr uint8_t ECHO_B_CANDIDATES = 4;

// Runs the test on the search state `s` (its probe, probe_buffer,
// sector_size and total) for F, the last sector the search read past the
// reported end (result - 1, or the last probe of a search that ran out).
// Reads A, F, the B candidates up to the first that differs from A, then F
// again. Needs one more block of sector_size + sector_size / 8 + 1 bytes
// from the heap; without it, with fewer than two reported sectors or with
// F below the reported total (no sector found past the end) nothing is
// read and the result is cannot_tell.
EchoVerdict echo_test(SearchState& s, int64_t f);

// The warning line of a verdict: "*** INT 13h handler repeats the previous
// read's data for overflow sectors" or "*** INT 13h handler moves no data
// for overflow sectors"; nothing for the other two.
void echo_warning(EchoVerdict verdict);

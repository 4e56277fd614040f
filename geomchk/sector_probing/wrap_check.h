// The wrap test: tells a disk that really goes on past 2^k from a handler
// that keeps only the low k bits of the address, and so reads LBA 2^k on
// as LBA 0 on (the 2^28 of 28-bit LBA BIOSes at 128 GiB, 2^32 of 32-bit
// ones at 2 TiB, 2^23 of a handler that computes byte offsets in 32 bits).
// A wrapped sector holds real data, only not its own, which the echo test
// cannot see.
//
// A is LBA 0, B the first of the in-range sectors LBA 1, the first
// quarter, the middle and the last reported sector whose data differs
// from A's. For each M = 2^k above the reported total with M + B at or
// below the highest position the search read, smallest first, the test
// reads A, B, M and M + B; M holding A's data and M + B holding B's (each
// compared whole) means the handler wraps at M. Every read goes through
// the search's probe, which presets the buffer with the search's pattern.
// A handler that repeats its previous transfer hands back B's data for M
// and is not taken for one that wraps.
#pragma once

#include <stdint.h>

#include "geomchk/sector_probing/hidden_search.h"

// In-range sectors tried as B: LBA 1, the first quarter, the middle and
// the last reported sector, skipping LBA 0 and repeats.
constexpr uint8_t WRAP_B_CANDIDATES = 4;

// k of the smallest M = 2^k at which the handler wraps, or 0: no verdict
// (no sector differs from A, a read failed, no M fits below s.highest, or
// the heap has no room for the two kept sectors, 2 x sector_size bytes).
uint8_t wrap_check(SearchState& s);

// "*** INT 13h handler wraps sector addresses at 2^28: LBA 268435456 reads
// LBA 0" for k and M = 2^k.
void wrap_warning(uint8_t k, int64_t m);

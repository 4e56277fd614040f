#include "geomchk/sector_probing/wrap_check.h"

#include "common/text_output.h"
#include "platform/byte_blocks.h"
#include "platform/machine.h"

namespace {

constexpr uint8_t LARGEST_WRAP_BIT = 62;  // 2^62 + B still fits an int64_t

// B candidate `n` for a total of 2 or more: below the total, above 0
// except where the total is too small for it (the caller skips those).
int64_t b_candidate(int64_t total, uint8_t n) {
    switch (n) {
    case 0: return 1;
    case 1: return total >> 2;
    case 2: return total >> 1;
    default: return total - 1;
    }
}

// The probe of `lba` read and its data are `kept`.
bool reads_as(SearchState& s, int64_t lba, const uint8_t* kept) {
    s.probe(s, lba);
    return s.probe_status == PROBE_READABLE && byte_blocks::same_bytes(s.probe_buffer, kept, s.sector_size);
}

// The smallest k with 2^k above `total` (positive), or 0 past LARGEST_WRAP_BIT.
uint8_t first_wrap_bit(int64_t total) {
    for (uint8_t k = 1; k <= LARGEST_WRAP_BIT; ++k) {
        if ((int64_t{1} << k) > total) return k;
    }
    return 0;
}

// `kept` holds A's data, then room for B's.
uint8_t run_check(SearchState& s, uint8_t first_k, uint8_t* kept) {
    const uint16_t size = s.sector_size;
    uint8_t* const kept_a = kept;
    uint8_t* const kept_b = kept + size;
    s.probe(s, 0);
    if (s.probe_status != PROBE_READABLE) return 0;
    __builtin_memcpy(kept_a, s.probe_buffer, size);
    int64_t b = 0;
    for (uint8_t n = 0; n < WRAP_B_CANDIDATES && b == 0; ++n) {
        const int64_t lba = b_candidate(s.total, n);
        if (lba <= 0) continue;
        s.probe(s, lba);
        if (s.probe_status != PROBE_READABLE) return 0;
        if (!byte_blocks::same_bytes(s.probe_buffer, kept_a, size)) b = lba;
    }
    if (b == 0) return 0;  // a blank disk: nothing to tell the sectors apart by
    __builtin_memcpy(kept_b, s.probe_buffer, size);
    for (uint8_t k = first_k; k <= LARGEST_WRAP_BIT; ++k) {
        const int64_t m = int64_t{1} << k;
        if (m > s.highest - b) break;  // M + B lies past what the search read
        // A and B first, so that the read before M is B's: a handler that
        // repeats its previous transfer answers M with B's data.
        if (!reads_as(s, 0, kept_a) || !reads_as(s, b, kept_b)) return 0;
        s.probe(s, m);
        if (s.probe_status != PROBE_READABLE) return 0;
        if (!byte_blocks::same_bytes(s.probe_buffer, kept_a, size)) continue;
        if (reads_as(s, m + b, kept_b)) return k;
        if (s.probe_status != PROBE_READABLE) return 0;
    }
    return 0;
}

}  // namespace

// Out of line, as the echo test: its 64-bit values would make
// find_real_size realign its stack frame.
__attribute__((noinline)) uint8_t wrap_check(SearchState& s) {
    // B lies below the reported total and above LBA 0, so even the
    // smallest M + B (B = 1) must lie within what the search read: a
    // search that found a few sectors more reads nothing here.
    if (s.total < 2) return 0;
    const uint8_t first_k = first_wrap_bit(s.total);
    if (first_k == 0 || (int64_t{1} << first_k) > s.highest - 1) return 0;
    const uint16_t block = static_cast<uint16_t>(2u * s.sector_size);
    if (block < s.sector_size) return 0;  // past 64 KiB - 1
    uint8_t* kept = static_cast<uint8_t*>(heap_alloc(block));
    if (kept == nullptr) return 0;
    const uint8_t k = run_check(s, first_k, kept);
    heap_free(kept);
    return k;
}

void wrap_warning(uint8_t k, int64_t m) {
    out_str("*** INT 13h handler wraps sector addresses at 2^");
    out_udec(k);
    out_str(": LBA ");
    out_udec64(static_cast<uint64_t>(m));
    out_line(" reads LBA 0");
}

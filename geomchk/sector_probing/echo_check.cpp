#include "geomchk/sector_probing/echo_check.h"

#include "common/text_output.h"
#include "platform/byte_blocks.h"
#include "platform/machine.h"

namespace {

// B candidate number `n` (0 .. ECHO_B_CANDIDATES - 1) for a `total` of 2
// or more: all lie below total and none is negative. As total is
// positive, the halves and quarters are shifts.
int64_t b_candidate(int64_t total, uint8_t n) {
    switch (n) {
    case 0: return total - 1;
    case 1: return total >> 1;
    case 2: return 1;
    default: return total >> 2;
    }
}

// One pass over the probe buffer (`now`) and `kept`, narrowing the bytes
// followed: the bit of each byte (bit k of follows[j] for byte 8j + k)
// stays set only where `now` and `kept` are equal, or, with `to_b` (now
// holds B, kept A), where they differ; with `to_b` B is kept for the next
// pass too. Returns the bytes still followed, or with `to_b` the bytes
// where A and B differ.
uint16_t narrow(const SearchState& s, uint8_t* kept, bool to_b) {
    const uint8_t* now = s.probe_buffer;
    uint8_t* follows = kept + s.sector_size;
    uint16_t count = 0;
    uint8_t bit = 1;
    for (uint16_t n = s.sector_size; n != 0; --n) {
        const uint8_t was = *kept;
        if (to_b) *kept = *now;
        ++kept;
        if ((*now++ == was) == to_b) *follows = static_cast<uint8_t>(*follows & ~bit);
        else if (to_b || (*follows & bit) != 0) ++count;
        bit = static_cast<uint8_t>(bit << 1 | bit >> 7);  // rotated: 1 again after bit 7
        if (bit == 1) ++follows;
    }
    return count;
}

// What a read of F did: failed, or succeeded and moved data or nothing
// (bits, so that two reads combine).
constexpr uint8_t F_FAILED = 0;
constexpr uint8_t F_MOVED = 1;
constexpr uint8_t F_UNTOUCHED = 2;

uint8_t read_f(SearchState& s, int64_t f) {
    s.probe(s, f);
    if (s.probe_status == PROBE_READABLE) return F_MOVED;
    return s.probe_status == PROBE_UNTOUCHED ? F_UNTOUCHED : F_FAILED;
}

// `kept`: sector_size bytes, A's data and then B's, followed by one bit
// per byte, set where F held A's byte after A (and, once B is known, where
// A and B differ). Always inlined into its one caller: -Oz would keep it
// out of line, with a frame and a call of its own.
__attribute__((always_inline)) inline EchoVerdict run_test(SearchState& s, int64_t f, uint8_t* kept) {
    const uint16_t size = s.sector_size;
    s.probe(s, 0);
    if (s.probe_status != PROBE_READABLE) return EchoVerdict::cannot_tell;
    __builtin_memcpy(kept, s.probe_buffer, size);
    const uint8_t first = read_f(s, f);
    if (first == F_FAILED) return EchoVerdict::cannot_tell;
    narrow(s, kept, false);
    // B: the first candidate whose data differs from A's. None on a blank
    // disk: then the test cannot tell. A candidate that repeats LBA 0 or an
    // earlier one (small totals only) always repeats the one tried just
    // before it, or is 0.
    int64_t previous = 0;
    for (uint8_t n = 0;; ++n) {
        if (n == ECHO_B_CANDIDATES) return EchoVerdict::cannot_tell;
        const int64_t lba = b_candidate(s.total, n);
        if (lba == 0 || lba == previous) continue;
        previous = lba;
        s.probe(s, lba);
        if (s.probe_status == PROBE_READABLE && !byte_blocks::same_bytes(s.probe_buffer, kept, size)) break;
    }
    const uint16_t differing = narrow(s, kept, true);  // bytes where A and B differ
    const uint8_t second = read_f(s, f);
    if (second == F_FAILED) return EchoVerdict::cannot_tell;
    if ((first | second) & F_UNTOUCHED) return EchoVerdict::moves_nothing;
    // Where A and B differ, a sector with data of its own cannot hold A's
    // byte the first time and B's the second. A handler that repeats its
    // previous transfer does, at more than half of them: DOSBox 0.74 overwrites
    // a stretch of the copy (bytes 360-509) with other data that changes
    // from read to read, so the whole sector never matches.
    const uint16_t followed = narrow(s, kept, false);
    return followed > differing / 2 ? EchoVerdict::echoes : EchoVerdict::real_data;
}

}  // namespace

// Out of line: inlined, its 64-bit values make find_real_size realign its
// stack frame.
__attribute__((noinline)) EchoVerdict echo_test(SearchState& s, int64_t f) {
    // A and B lie below the reported total, F at or past it.
    if (s.total < 2 || f < s.total) return EchoVerdict::cannot_tell;
    // The search's own buffers stay as they are; the test needs one more
    // sector and a bit per byte. Without them it says nothing rather than
    // end the run.
    const uint16_t block = static_cast<uint16_t>(s.sector_size + s.sector_size / 8u + 1u);
    if (block < s.sector_size) return EchoVerdict::cannot_tell;  // past 64 KiB - 1
    uint8_t* kept = static_cast<uint8_t*>(heap_alloc(block));
    if (kept == nullptr) return EchoVerdict::cannot_tell;
    // Every bit set: each byte is followed until a pass rules it out (the
    // sector part is filled with A's data first).
    __builtin_memset(kept, 0xFF, block);
    EchoVerdict verdict = run_test(s, f, kept);
    heap_free(kept);
    return verdict;
}

void echo_warning(EchoVerdict verdict) {
    if (verdict == EchoVerdict::echoes) {
        out_line("*** INT 13h handler repeats the previous read's data for overflow sectors");
    } else if (verdict == EchoVerdict::moves_nothing) {
        out_line("*** INT 13h handler moves no data for overflow sectors");
    }
}

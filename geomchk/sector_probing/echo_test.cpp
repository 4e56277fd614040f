#include "geomchk/sector_probing/echo_test.h"

#include "common/text_output.h"
#include "platform/machine.h"

namespace {

// The B candidate number `n` (0 .. ECHO_B_CANDIDATES - 1) below `total`;
// -1 where it would repeat LBA 0 or an earlier candidate.
int64_t b_candidate(int64_t total, uint8_t n) {
    const int64_t picks[ECHO_B_CANDIDATES] = {total - 1, total / 2, 1, total / 4};
    int64_t lba = picks[n];
    if (lba <= 0 || lba >= total) return -1;
    for (uint8_t k = 0; k < n; ++k) {
        if (picks[k] == lba) return -1;
    }
    return lba;
}

// One bit per byte, bit k of bits[j] for byte 8j + k: the bytes where
// `a` and `b` are equal. The bits of each group of 8 are gathered in a
// register and stored once.
void mark_equal(uint8_t* bits, const uint8_t* a, const uint8_t* b, uint16_t size) {
    uint8_t group = 0;
    for (uint16_t i = 0; i < size; ++i) {
        group = static_cast<uint8_t>((group >> 1) | (a[i] == b[i] ? 0x80 : 0));
        if ((i & 7) == 7) bits[i >> 3] = group;
    }
    if (size & 7) bits[size >> 3] = static_cast<uint8_t>(group >> (8 - (size & 7)));
}

// Clears the bits of the bytes where `a` and `b` are equal.
void unmark_equal(uint8_t* bits, const uint8_t* a, const uint8_t* b, uint16_t size) {
    for (uint16_t i = 0; i < size; ++i) {
        if (a[i] == b[i]) bits[i >> 3] = static_cast<uint8_t>(bits[i >> 3] & ~(1u << (i & 7)));
    }
}

// The marked bytes where `a` and `b` are equal.
uint16_t count_marked_equal(const uint8_t* bits, const uint8_t* a, const uint8_t* b, uint16_t size) {
    uint16_t count = 0;
    uint8_t group = 0;
    for (uint16_t i = 0; i < size; ++i) {
        if ((i & 7) == 0) group = bits[i >> 3];
        count = static_cast<uint16_t>(count + ((group & 1) & (a[i] == b[i])));
        group = static_cast<uint8_t>(group >> 1);
    }
    return count;
}

uint16_t count_different(const uint8_t* a, const uint8_t* b, uint16_t size) {
    uint16_t count = 0;
    for (uint16_t i = 0; i < size; ++i) count = static_cast<uint16_t>(count + (a[i] != b[i]));
    return count;
}

// Probes F; false when the read failed. `untouched` is set when it moved
// nothing.
bool read_f(SearchState& s, int64_t last, bool& untouched) {
    s.probe(s, last);
    if (s.probe_status != PROBE_READABLE && s.probe_status != PROBE_UNTOUCHED) return false;
    if (s.probe_status == PROBE_UNTOUCHED) untouched = true;
    return true;
}

// `kept`: sector_size bytes, A's data and then B's; `follows`: one bit per
// byte, set where F held A's byte after A (and, once B is known, where A
// and B differ).
EchoVerdict run_test(SearchState& s, int64_t last, uint8_t* kept, uint8_t* follows) {
    const uint16_t size = s.sector_size;
    bool untouched = false;
    s.probe(s, 0);
    if (s.probe_status != PROBE_READABLE) return EchoVerdict::cannot_tell;
    __builtin_memcpy(kept, s.probe_buffer, size);
    if (!read_f(s, last, untouched)) return EchoVerdict::cannot_tell;
    mark_equal(follows, s.probe_buffer, kept, size);
    // B: the first candidate whose data differs from A's. None on a blank
    // disk: then the test cannot tell.
    uint16_t differing = 0;  // bytes where A and B differ
    for (uint8_t n = 0; n < ECHO_B_CANDIDATES && differing == 0; ++n) {
        int64_t lba = b_candidate(s.total, n);
        if (lba < 0) continue;
        s.probe(s, lba);
        if (s.probe_status != PROBE_READABLE) continue;
        differing = count_different(s.probe_buffer, kept, size);
    }
    if (differing == 0) return EchoVerdict::cannot_tell;
    unmark_equal(follows, s.probe_buffer, kept, size);
    __builtin_memcpy(kept, s.probe_buffer, size);
    if (!read_f(s, last, untouched)) return EchoVerdict::cannot_tell;
    if (untouched) return EchoVerdict::moves_nothing;
    // Where A and B differ, a sector with data of its own cannot hold A's
    // byte the first time and B's the second. A handler that repeats its
    // previous transfer does, at more than half of them: DOSBox 0.74 overwrites
    // a stretch of the copy (bytes 360-509) with other data that changes
    // from read to read, so the whole sector never matches.
    uint16_t followed = count_marked_equal(follows, s.probe_buffer, kept, size);
    return followed > differing / 2 ? EchoVerdict::echoes : EchoVerdict::real_data;
}

}  // namespace

EchoVerdict echo_test(SearchState& s, int64_t last) {
    // A and B lie below the reported total, F at or past it.
    if (s.total < 2 || last < s.total) return EchoVerdict::cannot_tell;
    // The search's own buffers stay as they are; the test needs one more
    // sector and a bit per byte. Without them it says nothing rather than
    // end the run.
    const uint16_t bits = static_cast<uint16_t>(s.sector_size / 8u + 1u);
    if (s.sector_size > 0xFFFFu - bits) return EchoVerdict::cannot_tell;
    uint8_t* kept = static_cast<uint8_t*>(heap_alloc(static_cast<uint16_t>(s.sector_size + bits)));
    if (kept == nullptr) return EchoVerdict::cannot_tell;
    EchoVerdict verdict = run_test(s, last, kept, kept + s.sector_size);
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

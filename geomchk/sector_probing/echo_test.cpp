#include "geomchk/sector_probing/echo_test.h"

#include "common/text_output.h"
#include "platform/machine.h"

namespace {

bool same_bytes(const uint8_t* a, const uint8_t* b, uint16_t size) { return __builtin_memcmp(a, b, size) == 0; }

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

// The read of F after A or B: nothing moved, the data of `before`, or
// other data. False when the read failed.
struct FRead {
    bool untouched;
    bool repeats;
};

bool read_f(SearchState& s, int64_t last, const uint8_t* before, FRead& f) {
    s.probe(s, last);
    if (s.probe_status != PROBE_READABLE && s.probe_status != PROBE_UNTOUCHED) return false;
    f.untouched = s.probe_status == PROBE_UNTOUCHED;
    f.repeats = !f.untouched && same_bytes(s.probe_buffer, before, s.sector_size);
    return true;
}

EchoVerdict run_test(SearchState& s, int64_t last, uint8_t* kept) {
    // A: LBA 0, kept.
    s.probe(s, 0);
    if (s.probe_status != PROBE_READABLE) return EchoVerdict::cannot_tell;
    __builtin_memcpy(kept, s.probe_buffer, s.sector_size);
    FRead after_a;
    if (!read_f(s, last, kept, after_a)) return EchoVerdict::cannot_tell;
    // B: the first candidate whose data differs from A's; it replaces A's
    // data in `kept`. None on a blank disk: then the test cannot tell.
    bool found_b = false;
    for (uint8_t n = 0; n < ECHO_B_CANDIDATES && !found_b; ++n) {
        int64_t lba = b_candidate(s.total, n);
        if (lba < 0) continue;
        s.probe(s, lba);
        if (s.probe_status != PROBE_READABLE || same_bytes(s.probe_buffer, kept, s.sector_size)) continue;
        __builtin_memcpy(kept, s.probe_buffer, s.sector_size);
        found_b = true;
    }
    if (!found_b) return EchoVerdict::cannot_tell;
    FRead after_b;
    if (!read_f(s, last, kept, after_b)) return EchoVerdict::cannot_tell;
    if (after_a.untouched || after_b.untouched) return EchoVerdict::moves_nothing;
    if (after_a.repeats && after_b.repeats) return EchoVerdict::echoes;
    return EchoVerdict::real_data;
}

}  // namespace

EchoVerdict echo_test(SearchState& s, int64_t last) {
    // A and B lie below the reported total, F at or past it.
    if (s.total < 2 || last < s.total) return EchoVerdict::cannot_tell;
    // The search's own buffers stay as they are; A's (then B's) data needs
    // a third. Without it the test says nothing rather than end the run.
    uint8_t* kept = static_cast<uint8_t*>(heap_alloc(s.sector_size));
    if (kept == nullptr) return EchoVerdict::cannot_tell;
    EchoVerdict verdict = run_test(s, last, kept);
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

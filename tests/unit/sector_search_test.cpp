// The hidden-sector search: both strategies against disks with hidden
// sectors past the reported end, handlers that answer without data, the
// CHS limit at cylinder 1024, the exhaustion of the range, reported totals
// at the ends of the int64_t range, and the heap buffers.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "geomchk/sector_probing/hidden_search.h"
#include "tests/unit/sector_test_harness.h"

using sector_test::json;
using sector_test::one_disk;
using sector_test::Outcome;

namespace {

const std::string UNTOUCHED_LINE = "*** INT 13h handler doesn't respond correctly to overflow sectors\r\n";
const std::string OVERFLOW_LINE =
    "*** INT 13h handler doesn't respond correctly to overflow sectors or Drive has >2G hidden sectors\r\n";
const std::string ECHO_LINE = "*** INT 13h handler repeats the previous read's data for overflow sectors\r\n";

enum class Strategy { linear, dichotomy };

struct SearchRun {
    Strategy strategy = Strategy::dichotomy;
    bool ext = true;
    int64_t total = 0;
    int32_t heads = 16;
    int32_t sectors = 63;
    uint16_t sector_size = 512;
};

SearchRun search_run;
int64_t search_result;
bool heap_kept;

Outcome find(const SearchRun& r, const json& scenario) {
    search_run = r;
    search_result = -12345;
    heap_kept = false;
    return sector_test::run(scenario, [] {
        settings.hidden_search = true;
        settings.linear_search = search_run.strategy == Strategy::linear;
        ext_info.total_sectors = search_run.total;
        ext_info.heads = search_run.heads;
        ext_info.sectors_per_track = search_run.sectors;
        ext_info.sector_size = search_run.sector_size;
        ext_in_use = search_run.ext;
        uint16_t before = sector_test::largest_heap_block();
        search_result = find_real_size(0x80);
        heap_kept = sector_test::largest_heap_block() == before;
    });
}

// --- Both strategies through the disk model --------------------------------

struct DiskCase {
    const char* name;
    Strategy strategy;
    bool ext;
    int64_t total;
    json media;
    int64_t expected;    // the result
    size_t reads;        // BIOS reads made by the search
    std::string output;  // lines printed by the search and the echo test
    std::vector<int64_t> offsets = {};  // the probes from total on, where checked
    std::vector<int64_t> wrap = {};     // the wrap test's reads after the search
    int64_t echo_f = 0;                 // F of the echo test after a search that ran out
};

// The wrap test's reads on a numbered disk that does not wrap: A (LBA 0)
// and B (LBA 1, whose data differs), then A, B and M for each M = 2^k
// from the first above the total up to the last with M + 1 within what
// the search read.
std::vector<int64_t> no_wrap_reads(int first_k, int last_k) {
    std::vector<int64_t> reads = {0, 1};
    for (int k = first_k; k <= last_k; ++k) reads.insert(reads.end(), {0, 1, int64_t{1} << k});
    return reads;
}

constexpr int64_t T = 100000;  // a reported total below cylinder 1024 of 16 x 63

json hidden(int64_t count) { return {{"sectors", T + count}}; }

const DiskCase disk_cases[] = {
    // Hidden sectors past the reported end; the first probe fails for 0.
    {"dichotomy, 0 hidden", Strategy::dichotomy, true, T, hidden(0), T, 1, "", {0}},
    {"dichotomy, 1 hidden", Strategy::dichotomy, true, T, hidden(1), T + 1, 3, "", {0, 2, 1}},
    {"dichotomy, 5 hidden", Strategy::dichotomy, true, T, hidden(5), T + 5, 5, "", {0, 2, 6, 4, 5}},
    {"dichotomy, 2048 hidden", Strategy::dichotomy, true, T, hidden(2048), T + 2048, 23, ""},
    // 1100000 sectors: 2^17 to 2^20 lie past the reported end and below
    // the last sector found, and hold their own data.
    {"dichotomy, 1000000 hidden", Strategy::dichotomy, true, T, hidden(1000000), T + 1000000, 39, "", {},
     no_wrap_reads(17, 20)},
    {"linear, 0 hidden", Strategy::linear, true, T, hidden(0), T, 1, "", {0}},
    {"linear, 1 hidden", Strategy::linear, true, T, hidden(1), T + 1, 2, "", {0, 1}},
    {"linear, 5 hidden", Strategy::linear, true, T, hidden(5), T + 5, 6, "", {0, 1, 2, 3, 4, 5}},
    {"linear, 2048 hidden", Strategy::linear, true, T, hidden(2048), T + 2048, 2049, ""},
    // The same through CHS reads.
    {"CHS dichotomy, 0 hidden", Strategy::dichotomy, false, T, hidden(0), T, 1, ""},
    {"CHS dichotomy, 5 hidden", Strategy::dichotomy, false, T, hidden(5), T + 5, 5, "", {0, 2, 6, 4, 5}},
    {"CHS dichotomy, 2048 hidden", Strategy::dichotomy, false, T, hidden(2048), T + 2048, 23, ""},
    {"CHS linear, 5 hidden", Strategy::linear, false, T, hidden(5), T + 5, 6, ""},
    // Success without data where the search ends.
    {"dichotomy, first probe untouched", Strategy::dichotomy, true, T, {{"sectors", T}, {"past_end", "untouched"}}, T,
     1, UNTOUCHED_LINE},
    {"linear, first probe untouched", Strategy::linear, true, T, {{"sectors", T}, {"past_end", "untouched"}}, T, 1,
     UNTOUCHED_LINE},
    {"linear, last probe untouched", Strategy::linear, true, T, {{"sectors", T + 5}, {"past_end", "untouched"}},
     T + 5, 6, UNTOUCHED_LINE},
    {"dichotomy, last probe untouched", Strategy::dichotomy, true, T, {{"sectors", T + 5}, {"past_end", "untouched"}},
     T + 5, 5, UNTOUCHED_LINE, {0, 2, 6, 4, 5}},
    // Only the last probe decides whether the untouched line is printed.
    {"dichotomy, untouched earlier, last readable", Strategy::dichotomy, true, T,
     {{"sectors", T + 100}, {"untouched", json::array({T + 6})}}, T + 6, 5, "", {0, 2, 6, 4, 5}},
    {"dichotomy, untouched earlier, last failed", Strategy::dichotomy, true, T,
     {{"sectors", T + 3}, {"untouched", json::array({T + 6})}}, T + 3, 5, "", {0, 2, 6, 4, 3}},
    // Without the extensions the CHS form ends at cylinder 1024 (LBA
    // 1032192 on 16 x 63): probes from there on fail without a BIOS call.
    {"CHS dichotomy stops at cylinder 1024", Strategy::dichotomy, false, 1008000,
     {{"sectors", 2000000}}, 1032192, 20, ""},
    // DOSBox: past the image end the buffer still gets a stale copy, so
    // everything up to cylinder 1023 looks readable; the echo test then
    // finds the last of them repeating the previous read.
    // 2^16 to 2^19 answer with the stale copy of B: no wrap.
    {"CHS dichotomy, stale data past the end", Strategy::dichotomy, false, 65520,
     {{"sectors", 65536}, {"past_end", "stale"}}, 1032192, 25, ECHO_LINE, {}, no_wrap_reads(16, 19)},
    // Every probe readable: 31 growth probes, then the range has run out;
    // 2^17 to 2^31 hold their own data, and so does the last probe.
    {"dichotomy, every probe readable", Strategy::dichotomy, true, T, {{"past_end", "data"}}, T, 31, OVERFLOW_LINE,
     {}, no_wrap_reads(17, 31), T + 2147483646},
};

TEST(HiddenSearchDisk, FindsTheRealEnd) {
    for (const DiskCase& c : disk_cases) {
        SearchRun r;
        r.strategy = c.strategy;
        r.ext = c.ext;
        r.total = c.total;
        Outcome o = find(r, one_disk(1024, 16, 63, c.media));
        EXPECT_EQ(search_result, c.expected) << c.name;
        EXPECT_EQ(o.out, c.output) << c.name;
        EXPECT_TRUE(heap_kept) << c.name << ": the search buffers were not freed";
        // The search's probes, then (when it found more sectors) the echo
        // test's reads on these numbered disks: LBA 0, the last sector
        // found, the last reported sector (whose data differs from LBA 0's)
        // and the last sector found again.
        std::vector<int64_t> lbas = o.read_lbas();
        std::vector<int64_t> echo;
        if (c.expected != c.total) echo = {0, c.expected - 1, c.total - 1, c.expected - 1};
        if (c.echo_f != 0) echo = {0, c.echo_f, c.total - 1, c.echo_f};
        ASSERT_EQ(lbas.size(), c.reads + c.wrap.size() + echo.size()) << c.name;
        const auto search_end = lbas.begin() + static_cast<std::ptrdiff_t>(c.reads);
        const auto wrap_end = search_end + static_cast<std::ptrdiff_t>(c.wrap.size());
        std::vector<int64_t> search(lbas.begin(), search_end);
        EXPECT_EQ(std::vector<int64_t>(search_end, wrap_end), c.wrap) << c.name;
        EXPECT_EQ(std::vector<int64_t>(wrap_end, lbas.end()), echo) << c.name;
        EXPECT_LE(c.reads, c.strategy == Strategy::dichotomy ? 61u : 2049u) << c.name;
        if (!c.offsets.empty()) {
            std::vector<int64_t> expected;
            for (int64_t off : c.offsets) expected.push_back(c.total + off);
            EXPECT_EQ(search, expected) << c.name;
        }
        sector_test::expect_no_write_function(o, c.name);
    }
}

// Sectors of 2048 bytes: both buffers and the compare take the drive's size.
TEST(HiddenSearchDisk, UsesTheDrivesSectorSize) {
    SearchRun r;
    r.total = T;
    r.sector_size = 2048;
    Outcome o = find(r, one_disk(1024, 16, 63, {{"sectors", T + 5}, {"sector_size", 2048}}));
    EXPECT_EQ(search_result, T + 5);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(heap_kept);
}

// A search that cannot run returns the reported total with no read, no
// clock call, no output and no heap use.
TEST(HiddenSearchDisk, NoSearchWithoutAGeometryOrASectorSize) {
    struct Case {
        const char* name;
        bool ext;
        int32_t heads, sectors;
        uint16_t sector_size;
    };
    const Case cases[] = {
        {"CHS without heads", false, 0, 63, 512},
        {"CHS without sectors per track", false, 16, 0, 512},
        {"no sector size", true, 16, 63, 0},
    };
    for (const Case& c : cases) {
        SearchRun r;
        r.ext = c.ext;
        r.total = T;
        r.heads = c.heads;
        r.sectors = c.sectors;
        r.sector_size = c.sector_size;
        Outcome o = find(r, one_disk(1024, 16, 63));
        EXPECT_EQ(search_result, T) << c.name;
        EXPECT_EQ(o.out, "") << c.name;
        EXPECT_TRUE(heap_kept) << c.name;
        for (const std::string& call : o.calls) {
            EXPECT_EQ(call.rfind("INT 13h", 0), std::string::npos) << c.name << ": " << call;
            EXPECT_EQ(call.rfind("INT 21h AX=2C", 0), std::string::npos) << c.name << ": " << call;
        }
    }
}

// When the heap cannot hold a buffer the program ends with 203 before any
// read, and prints nothing of the search.
TEST(HiddenSearchDisk, HeapTooSmallEndsTheProgram) {
    for (uint16_t size : {uint16_t{16384}, uint16_t{10000}}) {
        SearchRun r;
        r.total = T;
        r.sector_size = size;
        Outcome o = find(r, one_disk(1024, 16, 63, {{"sectors", T + 5}}));
        EXPECT_EQ(o.exit_code, 203) << size;
        EXPECT_EQ(o.out, "") << size;
        EXPECT_TRUE(o.reads().empty()) << size;
    }
}

// --- The search logic over a cheap probe ------------------------------------

// Positions the probe was asked for; readable below `end` (or always).
struct FakeDisk {
    int64_t end = 0;
    bool all_readable = false;
    std::vector<int64_t> probes;
    int64_t walk_first = 0;
    int64_t walk_count = -1;
};
FakeDisk fake;

void fake_probe(SearchState& s, int64_t lba) {
    fake.probes.push_back(lba);
    s.probe_status = (fake.all_readable || lba < fake.end) ? PROBE_READABLE : 4;
}

// Answers a whole walk at once: what walk_sectors would find, without the
// reads. The linear walk's 2^31 - 1 positions cost nothing this way.
uint32_t fake_walk(SearchState& s, int64_t first, uint32_t count) {
    fake.walk_first = first;
    fake.walk_count = count;
    if (fake.all_readable || first + (static_cast<int64_t>(count) - 1) < fake.end) {
        s.probe_status = PROBE_READABLE;
        return count;
    }
    s.probe_status = 4;
    return fake.end <= first ? 0 : static_cast<uint32_t>(fake.end - first);
}

SearchState state_for(int64_t total, bool capped) {
    SearchState s{};
    s.drive = 0x80;
    s.total = total;
    s.result = total;
    s.lba_capped = capped;
    s.probe_status = PROBE_READABLE;
    s.probe = fake_probe;
    s.walk = fake_walk;
    return s;
}

struct LogicCase {
    const char* name;
    Strategy strategy;
    int64_t total;
    bool capped;
    bool all_readable;
    int64_t end;         // first unreadable position, when not all readable
    int64_t expected;    // result
    int64_t positions;   // probes (dichotomy) or the walk's count (linear)
    int64_t last;        // the last position probed or walked
    std::string output;
};

constexpr int64_t MAX = INT64_MAX;
constexpr int64_t MIN = INT64_MIN;
constexpr int64_t G = 2147483648LL;  // 2^31

const LogicCase logic_cases[] = {
    // The linear walk: 2^31 - 1 positions from the reported end.
    {"linear, every position readable", Strategy::linear, 1000, false, true, 0, 1000, G - 1, 1000 + G - 2,
     OVERFLOW_LINE},
    {"linear, end inside the range", Strategy::linear, 1000, false, false, 1000 + 12345, 1000 + 12345, G - 1,
     1000 + G - 2, ""},
    {"linear, end at the last position", Strategy::linear, 1000, false, false, 1000 + G - 2, 1000 + G - 2, G - 1,
     1000 + G - 2, ""},
    // Near 2^63 the walk ends at the largest LBA an int64_t holds.
    {"linear, total 2^63 - 1", Strategy::linear, MAX, false, true, 0, MAX, 1, MAX, OVERFLOW_LINE},
    {"linear, total 2^63 - 6", Strategy::linear, MAX - 5, false, true, 0, MAX - 5, 6, MAX, OVERFLOW_LINE},
    {"linear, last position just fits", Strategy::linear, MAX - (G - 2), false, true, 0, MAX - (G - 2), G - 1, MAX,
     OVERFLOW_LINE},
    {"linear, one position short", Strategy::linear, MAX - (G - 3), false, true, 0, MAX - (G - 3), G - 2, MAX,
     OVERFLOW_LINE},
    {"linear, end found near 2^63", Strategy::linear, MAX - 5, false, false, MAX - 2, MAX - 2, 6, MAX, ""},
    {"linear, total -2^63", Strategy::linear, MIN, false, true, 0, MIN, G - 1, MIN + G - 2, OVERFLOW_LINE},
    // The dichotomy: 31 growth probes, the last at +2^31 - 2.
    {"dichotomy, every probe readable", Strategy::dichotomy, 1000, false, true, 0, 1000, 31, 1000 + G - 2,
     OVERFLOW_LINE},
    // The farthest end it can pin down costs 31 + 30 probes.
    {"dichotomy, end at +2^31 - 2", Strategy::dichotomy, 1000, false, false, 1000 + G - 2, 1000 + G - 2, 61,
     1000 + G - 3, ""},
    // Without the extensions no position past 2^31 - 1 is probed.
    {"CHS cap, total 1", Strategy::dichotomy, 1, true, true, 0, 1, 31, G - 1, OVERFLOW_LINE},
    {"CHS cap, total 2", Strategy::dichotomy, 2, true, true, 0, 2, 30, 2 + (G / 2 - 2), OVERFLOW_LINE},
    {"CHS cap, total 1000", Strategy::dichotomy, 1000, true, true, 0, 1000, 30, 1000 + (G / 2 - 2), OVERFLOW_LINE},
    // Near 2^63 the growth ends before a position that does not fit.
    {"dichotomy, total 2^63 - 1", Strategy::dichotomy, MAX, false, true, 0, MAX, 1, MAX, OVERFLOW_LINE},
    {"dichotomy, total 2^63 - 3", Strategy::dichotomy, MAX - 2, false, true, 0, MAX - 2, 2, MAX, OVERFLOW_LINE},
    {"dichotomy, total 2^63 - 7", Strategy::dichotomy, MAX - 6, false, true, 0, MAX - 6, 3, MAX, OVERFLOW_LINE},
    {"dichotomy, total 2^63 - 8", Strategy::dichotomy, MAX - 7, false, true, 0, MAX - 7, 3, MAX - 1, OVERFLOW_LINE},
    {"dichotomy, end found near 2^63", Strategy::dichotomy, MAX - 10, false, false, MAX - 5, MAX - 5, 5, MAX - 5, ""},
    // A negative total: the lower bound -1 below it is never formed.
    {"dichotomy, total -2^63, first probe fails", Strategy::dichotomy, MIN, false, false, MIN, MIN, 1, MIN, ""},
    {"dichotomy, total -2^63, every probe readable", Strategy::dichotomy, MIN, false, true, 0, MIN, 31, MIN + G - 2,
     OVERFLOW_LINE},
};

SearchState logic_state;
const LogicCase* logic_case;

TEST(HiddenSearchLogic, StopsWithinTheRangeWithoutOverflow) {
    for (const LogicCase& c : logic_cases) {
        fake = FakeDisk{};
        fake.all_readable = c.all_readable;
        fake.end = c.end;
        logic_case = &c;
        Outcome o = sector_test::run(json::object(), [] {
            logic_state = state_for(logic_case->total, logic_case->capped);
            if (logic_case->strategy == Strategy::linear) search_linear(logic_state);
            else search_dichotomy(logic_state);
        });
        EXPECT_EQ(logic_state.result, c.expected) << c.name;
        EXPECT_EQ(o.out, c.output) << c.name;
        if (c.strategy == Strategy::linear) {
            EXPECT_TRUE(fake.probes.empty()) << c.name;
            EXPECT_EQ(fake.walk_first, c.total) << c.name;
            EXPECT_EQ(fake.walk_count, c.positions) << c.name;
            EXPECT_EQ(fake.walk_first + (fake.walk_count - 1), c.last) << c.name;
            continue;
        }
        ASSERT_EQ(static_cast<int64_t>(fake.probes.size()), c.positions) << c.name;
        EXPECT_EQ(fake.probes.back(), c.last) << c.name;
        // Every growth probe is total + 2^k - 2.
        for (size_t k = 0; k < fake.probes.size() && k < 31; ++k) {
            if (c.all_readable || fake.probes[k] < c.end) {
                EXPECT_EQ(fake.probes[k], c.total + ((int64_t{2} << k) - 2)) << c.name << " probe " << k;
            } else {
                break;
            }
        }
    }
}

// The program's walk: each position once, in order, up to the first one
// that is not readable (an untouched one included). It looks at the BIOS
// tick count after each readable probe, so it runs on a machine.
TEST(HiddenSearchLogic, WalkProbesEachPositionOnce) {
    struct Case {
        const char* name;
        int64_t end;
        uint32_t count;
        uint32_t expected;
        size_t probes;
    };
    const Case cases[] = {
        {"ends at the first position", 100, 10, 0, 1},
        {"ends inside", 104, 10, 4, 5},
        {"ends at the last position", 109, 10, 9, 10},
        {"all readable", 200, 10, 10, 10},
    };
    for (const Case& c : cases) {
        fake = FakeDisk{};
        fake.end = c.end;
        uint32_t walked = 0;
        sector_test::run(json::object(), [&] {
            SearchState s = state_for(100, false);
            walked = walk_sectors(s, 100, c.count);
        });
        EXPECT_EQ(walked, c.expected) << c.name;
        ASSERT_EQ(fake.probes.size(), c.probes) << c.name;
        for (size_t i = 0; i < fake.probes.size(); ++i) EXPECT_EQ(fake.probes[i], 100 + static_cast<int64_t>(i)) << c.name;
    }
    // An untouched sector stops the walk too.
    SearchState s{};
    uint32_t walked = 0;
    sector_test::run(json::object(), [&] {
        s = state_for(100, false);
        s.probe = [](SearchState& st, int64_t lba) { st.probe_status = lba == 103 ? PROBE_UNTOUCHED : PROBE_READABLE; };
        walked = walk_sectors(s, 100, 10);
    });
    EXPECT_EQ(walked, 3u);
    EXPECT_EQ(s.probe_status, PROBE_UNTOUCHED);
}

}  // namespace

// The echo test after a search that found sectors past the reported end:
// handlers that repeat the previous transfer there, return fixed data,
// move nothing, fail, or sit over a blank disk; the reads it makes and the
// line it adds, through the extended and the CHS read; and the same
// handlers as a whole GEOMCHK run on both runners.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "geomchk/sector_probing/echo_check.h"
#include "geomchk/sector_probing/hidden_search.h"
#include "tests/support/pcsim_run.h"
#include "tests/unit/sector_test_harness.h"

using sector_test::json;
using sector_test::one_disk;
using sector_test::Outcome;

namespace {

const std::string ECHO_LINE = "*** INT 13h handler repeats the previous read's data for overflow sectors\r\n";
const std::string NO_DATA_LINE = "*** INT 13h handler moves no data for overflow sectors\r\n";

constexpr int64_t T = 100000;  // the reported total, below cylinder 1024 of 16 x 63
constexpr int64_t STOP = T + 20;
constexpr int64_t F = STOP - 1;  // the last sector the search finds

struct EchoRun {
    bool ext = true;
    bool linear = false;
    int64_t total = T;
    uint16_t sector_size = 512;
    uint16_t heap_left = 0;  // with a value: leave only this much heap to the search
};

EchoRun echo_run;
int64_t echo_result;

Outcome find(const EchoRun& r, const json& media) {
    echo_run = r;
    echo_result = -12345;
    json scenario = one_disk(1024, 16, 63, media);
    return sector_test::run(scenario, [] {
        settings.hidden_search = true;
        settings.linear_search = echo_run.linear;
        ext_info.total_sectors = echo_run.total;
        ext_info.heads = 16;
        ext_info.sectors_per_track = 63;
        ext_info.sector_size = echo_run.sector_size;
        ext_in_use = echo_run.ext;
        void* blocker = nullptr;
        if (echo_run.heap_left != 0) {
            blocker = heap_alloc(static_cast<uint16_t>(sector_test::largest_heap_block() - echo_run.heap_left));
        }
        echo_result = find_real_size(0x80);
        if (blocker != nullptr) heap_free(blocker);
    });
}

// The reads after the dichotomy's 9 probes to +20 (+0, +2, +6, +14, +30,
// +22, +18, +20, +19).
constexpr size_t SEARCH_READS = 9;

json media(json extra) {
    json m = {{"sectors", T}, {"past_end", "stale"}, {"past_end_stop", STOP}};
    for (auto& item : extra.items()) m[item.key()] = item.value();
    return m;
}

struct EchoCase {
    const char* name;
    json media;
    std::string output;               // the line the test adds, if any
    std::vector<int64_t> echo_reads;  // the LBAs it reads, in order
};

const EchoCase echo_cases[] = {
    // F repeats LBA 0, then the last reported sector.
    {"repeats the previous transfer", media({}), ECHO_LINE, {0, F, T - 1, F}},
    // DOSBox 0.74: bytes 360-509 of the copy hold other data, new at every
    // read; A and B differ in bytes 11-15 only ("LBA=...0" and
    // "LBA=...1869F").
    {"repeats, part of the copy overwritten", media({{"stale_noise", {360, 509}}}), ECHO_LINE, {0, F, T - 1, F}},
    {"repeats at 3 of the 5 differing bytes", media({{"stale_noise", {14, 15}}}), ECHO_LINE, {0, F, T - 1, F}},
    {"repeats at 2 of the 5 differing bytes", media({{"stale_noise", {13, 15}}}), "", {0, F, T - 1, F}},
    // Fixed data equals neither A nor B.
    {"zeros past the end", media({{"past_end", "fixed"}}), "", {0, F, T - 1, F}},
    {"0xE5 past the end", media({{"past_end", "fixed"}, {"past_end_fill", "E5"}}), "", {0, F, T - 1, F}},
    // Fixed zeros that equal B's data (every sector but LBA 0 blank), or
    // A's (LBA 0 blank): one read alone would take them for an echo.
    {"zeros past the end, B blank", media({{"past_end", "fixed"}, {"blank", {{1, T - 1}}}}), "", {0, F, T - 1, F}},
    {"zeros past the end, A blank", media({{"past_end", "fixed"}, {"blank", {0}}}), "", {0, F, T - 1, F}},
    // Real sectors past the reported end.
    {"hidden sectors", {{"sectors", STOP}}, "", {0, F, T - 1, F}},
    // The search saw data at F; the test's reads of F move nothing. The
    // buffer holds the pattern again, not A's or B's data.
    {"moves nothing once LBA 0 was read",
     media({{"past_end_switch", {{"lba", 0}, {"past_end", "untouched"}}}}), NO_DATA_LINE, {0, F, T - 1, F}},
    {"moves nothing from the second read of F on",
     media({{"past_end_switch", {{"lba", T - 1}, {"past_end", "untouched"}}}}), NO_DATA_LINE, {0, F, T - 1, F}},
    // A blank disk: no candidate differs from LBA 0; nothing is said.
    {"echo over a blank disk", media({{"blank", {{0, T - 1}}}}), "", {0, F, T - 1, T / 2, 1, T / 4}},
    // Candidates that read like A or not at all are passed over.
    {"first candidate reads like A", media({{"blank", {0, T - 1}}}), ECHO_LINE, {0, F, T - 1, T / 2, F}},
    {"first candidate untouched", media({{"untouched", {T - 1}}}), ECHO_LINE, {0, F, T - 1, T / 2, F}},
    // A that cannot be read, a read of F that fails (from the search's
    // last probe on, or from B on): no verdict.
    {"A untouched", media({{"untouched", {0}}}), "", {0}},
    {"first read of F fails", media({{"past_end_switch", {{"lba", F}, {"past_end", "error"}}}}), "", {0, F}},
    {"second read of F fails", media({{"past_end_switch", {{"lba", T - 1}, {"past_end", "error"}}}}), "",
     {0, F, T - 1, F}},
};

TEST(EchoTestDisk, TellsEchoFromDataThroughBothReads) {
    for (bool ext : {true, false}) {
        for (const EchoCase& c : echo_cases) {
            std::string label = std::string(c.name) + (ext ? " (extended)" : " (CHS)");
            EchoRun r;
            r.ext = ext;
            Outcome o = find(r, c.media);
            EXPECT_EQ(o.exit_code, 0) << label;
            // The warning adds to the search; it never changes its result.
            EXPECT_EQ(echo_result, STOP) << label;
            EXPECT_EQ(o.out, c.output) << label;
            std::vector<int64_t> lbas = o.read_lbas();
            ASSERT_GE(lbas.size(), SEARCH_READS) << label;
            EXPECT_EQ(std::vector<int64_t>(lbas.begin() + SEARCH_READS, lbas.end()), c.echo_reads) << label;
            for (const std::string& call : o.reads()) {
                EXPECT_EQ(call.rfind(ext ? "INT 13h AX=42" : "INT 13h AX=02", 0), 0u) << label << ": " << call;
            }
            sector_test::expect_no_write_function(o, label);
        }
    }
}

// The linear walk ends where the dichotomy does; the test follows it the
// same way.
TEST(EchoTestDisk, FollowsTheLinearWalk) {
    EchoRun r;
    r.linear = true;
    Outcome o = find(r, media({}));
    EXPECT_EQ(echo_result, STOP);
    EXPECT_EQ(o.out, ECHO_LINE);
    std::vector<int64_t> lbas = o.read_lbas();
    ASSERT_EQ(lbas.size(), 21u + 4u);
    EXPECT_EQ(std::vector<int64_t>(lbas.begin() + 21, lbas.end()), (std::vector<int64_t>{0, F, T - 1, F}));
}

// No test where it has nothing to go on: a search that found nothing
// more, fewer than two reported sectors (no B), or a heap without room for
// the third sector buffer (the run goes on; the search's result stands).
TEST(EchoTestDisk, ReadsNothingWithoutAFindOrABuffer) {
    struct Case {
        const char* name;
        EchoRun run;
        json media;
        int64_t expected;
        size_t reads;  // all of them the search's
    };
    EchoRun one_sector;
    one_sector.total = 1;
    EchoRun big_sectors;
    big_sectors.sector_size = 6000;  // 2 x 6000 fit into 13000 bytes, 3 do not
    big_sectors.heap_left = 13000;
    const Case cases[] = {
        {"nothing past the end", EchoRun{}, {{"sectors", T}}, T, 1},
        {"one reported sector", one_sector, {{"sectors", 1}, {"past_end", "stale"}, {"past_end_stop", 21}}, 21, 9},
        {"no heap for a third buffer", big_sectors, {{"sectors", STOP}, {"sector_size", 6000}}, STOP, SEARCH_READS},
    };
    for (const Case& c : cases) {
        Outcome o = find(c.run, c.media);
        EXPECT_EQ(o.exit_code, 0) << c.name;
        EXPECT_EQ(echo_result, c.expected) << c.name;
        EXPECT_EQ(o.out, "") << c.name;
        EXPECT_EQ(o.reads().size(), c.reads) << c.name;
    }
}

// GEOMCHK as a whole over echo_past_end.json, on both runners: each drive's
// report carries its warning, or none, just before the real size.
TEST(EchoScenario, EachHandlerGetsItsLineOnBothRunners) {
    std::ifstream in(testsupport::source_path("tests/scenarios/sector_probing/echo_past_end.json"));
    json scenario = json::parse(in);
    scenario.erase("runs");
    const std::string found = "Real found size differs from reported by INT13h handler:\r\n";
    // Drives 80h-84h: echo, zeros, echo then nothing, echo over a blank
    // disk, zeros equal to the blank B.
    const std::string expected[] = {ECHO_LINE, "", NO_DATA_LINE, "", ""};
    const std::vector<std::vector<std::string>> arg_sets = {{"/S"}, {"/SL"}, {"/E", "/S"}};
    for (testsupport::Runner runner : {testsupport::Runner::host, testsupport::Runner::emulated}) {
        for (const auto& args : arg_sets) {
            testsupport::PcsimRun run;
            run.scenario = scenario;
            run.runner = runner;
            run.args = args;
            run.args.push_back("$80");
            run.args.push_back("$84");
            testsupport::PcsimResult r = testsupport::run_pcsim(run);
            std::string label = std::string(runner == testsupport::Runner::host ? "host" : "emulated");
            for (auto& a : args) label += " " + a;
            ASSERT_EQ(r.exit_code, 0) << label << ": " << r.err;
            size_t at = 0;
            for (int d = 0; d < 5; ++d) {
                std::string header = "Drive #" + std::to_string(128 + d);
                at = r.out.find(header, at);
                ASSERT_NE(at, std::string::npos) << label << ": " << header;
                size_t real = r.out.find(found, at);
                ASSERT_NE(real, std::string::npos) << label << ": " << header;
                size_t line_start = r.out.rfind("\r\n", real - 3) + 2;
                std::string before = r.out.substr(line_start, real - line_start);
                bool is_warning = before.rfind("***", 0) == 0;
                EXPECT_EQ(is_warning ? before : "", expected[d]) << label << ": " << header;
                EXPECT_NE(r.out.find("Delta = 20 Sector(s)\r\n", real), std::string::npos) << label << ": " << header;
                at = real;
            }
        }
    }
}


// --- The test over a scripted probe ------------------------------------------

// A handler of sectors of `fake_size` bytes: LBA 0 is all 00h, every other
// in-range sector 00h with its bytes from `fake_b_from` on set to 5Ah, and
// F either echoes the previous transfer or holds bytes A5h of its own.
uint16_t fake_size;
uint16_t fake_b_from;
bool fake_echo;
std::vector<uint8_t> fake_previous;
std::vector<int64_t> fake_reads;

void fake_probe(SearchState& s, int64_t lba) {
    fake_reads.push_back(lba);
    std::vector<uint8_t> data(fake_size, 0x00);
    if (lba >= s.total) {
        if (fake_echo) data = fake_previous;
        else data.assign(fake_size, 0xA5);
    } else if (lba != 0) {
        for (uint16_t i = fake_b_from; i < fake_size; ++i) data[i] = 0x5A;
    }
    __builtin_memcpy(s.probe_buffer, data.data(), fake_size);
    fake_previous = data;
    s.probe_status = PROBE_READABLE;
}

EchoVerdict fake_verdict;

// Sizes that are not a multiple of 8 keep the bits of their last bytes:
// an echo seen only in those bytes still counts.
TEST(EchoTestLogic, CountsTheBytesOfEverySectorSize) {
    struct Case {
        uint16_t size;
        uint16_t b_from;  // A and B differ from this byte on
        bool echo;
        EchoVerdict expected;
    };
    const Case cases[] = {
        {13, 8, true, EchoVerdict::echoes},   {13, 8, false, EchoVerdict::real_data},
        {13, 12, true, EchoVerdict::echoes},  {512, 509, true, EchoVerdict::echoes},
        {513, 512, true, EchoVerdict::echoes}, {513, 512, false, EchoVerdict::real_data},
        {1, 0, true, EchoVerdict::echoes},    {4096, 0, true, EchoVerdict::echoes},
    };
    for (const Case& c : cases) {
        fake_size = c.size;
        fake_b_from = c.b_from;
        fake_echo = c.echo;
        fake_previous.assign(c.size, 0x00);
        fake_reads.clear();
        Outcome o = sector_test::run(json::object(), [] {
            std::vector<uint8_t> probe(fake_size), pattern(fake_size, 0xEE);
            SearchState s{};
            s.total = 1000;
            s.sector_size = fake_size;
            s.probe_buffer = probe.data();
            s.pattern_buffer = pattern.data();
            s.result = 1011;  // F = 1010
            s.probe = fake_probe;
            fake_verdict = echo_test(s, s.result - 1);
        });
        std::string label = std::to_string(c.size) + " bytes, differing from " + std::to_string(c.b_from);
        EXPECT_EQ(fake_verdict, c.expected) << label;
        EXPECT_EQ(fake_reads, (std::vector<int64_t>{0, 1010, 999, 1010})) << label;
    }
}

}  // namespace

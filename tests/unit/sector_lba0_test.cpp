// The LBA-0 read test: its one line per drive (success, the untouched-run
// list, the error codes, the skip line), the sector walk of buffers past
// 64 KiB, and the commit of the line start before the read.
#include <gtest/gtest.h>

#include <string>

#include "geomchk/sector_probing/lba0_read_check.h"
#include "tests/unit/sector_test_harness.h"

using sector_test::json;
using sector_test::one_disk;
using sector_test::Outcome;

namespace {

struct TestRun {
    bool ext = true;
    uint16_t count = 128;
    uint16_t sector_size = 512;
    int32_t sectors_per_track = 63;
    FarPtr buffer = make_far(0x3000, 0);
    bool debug = false;
};

TestRun test_run;

Outcome read_test(const TestRun& r, const json& scenario, bool redirect = false) {
    test_run = r;
    return sector_test::run(
        scenario,
        [] {
            settings.read_test = true;
            settings.debug_mode = test_run.debug;
            settings.read_count = test_run.count;
            settings.read_buffer = test_run.buffer;
            ext_info.heads = 16;
            ext_info.sectors_per_track = test_run.sectors_per_track;
            ext_info.total_sectors = 1032192;
            ext_info.sector_size = test_run.sector_size;
            ext_in_use = test_run.ext;
            lba0_read_test(0x80);
        },
        redirect);
}

std::string line(uint16_t count, const std::string& outcome) {
    return "Read " + std::to_string(count) + " Sectors @ 0 LBA... " + outcome + "\r\n";
}

const std::string UNTOUCHED = "Success, but these sectors are untouched: ";

struct Case {
    const char* name;
    bool ext;
    uint16_t count;
    json media;    // the "media" key of the disk
    json answers;  // scripted answers of the read, if any
    std::string expected;
    size_t reads;  // BIOS reads made
    uint16_t sector_size = 512;
    FarPtr buffer = make_far(0x3000, 0);
    int32_t sectors_per_track = 63;
};

json untouched(const json& list) { return {{"untouched", list}}; }
json scripted(const char* ah, const json& ret) { return json::array({{{"ah", ah}, {"return", ret}}}); }

const Case cases[] = {
    {"all written", true, 128, json::object(), json(), line(128, "Success"), 1},
    {"all written, CHS", false, 128, json::object(), json(), line(128, "Success"), 1},
    {"one sector", true, 1, json::object(), json(), line(1, "Success"), 1},
    {"one sector, untouched", true, 1, untouched({0}), json(), line(1, UNTOUCHED + "0"), 1},
    {"runs and single sectors", true, 10, untouched({json::array({1, 3}), 5, json::array({7, 8})}), json(),
     line(10, UNTOUCHED + "1-3,5,7-8"), 1},
    {"only the last", true, 128, untouched({127}), json(), line(128, UNTOUCHED + "127"), 1},
    {"all untouched", true, 128, untouched(json::array({json::array({0, 127})})), json(), line(128, UNTOUCHED + "0-127"), 1},
    {"only the first", true, 128, untouched({0}), json(), line(128, UNTOUCHED + "0"), 1},
    {"runs at both ends", true, 128, untouched({json::array({0, 1}), 5, json::array({126, 127})}), json(),
     line(128, UNTOUCHED + "0-1,5,126-127"), 1},
    {"two-sector run at the end", true, 10, untouched(json::array({json::array({8, 9})})), json(), line(10, UNTOUCHED + "8-9"), 1},
    // Buffers past 64 KiB: sector i lies at segment + 32 i.
    {"512 sectors with extensions", true, 512, untouched({300, 511}), json(), line(512, UNTOUCHED + "300,511"), 1},
    {"256 sectors with extensions", true, 256, json::object(), json(), line(256, "Success"), 1},
    // A buffer that reaches into the HMA: the sectors past segment FFFFh
    // are reached from FFFFh, never from a segment wrapped to the bottom
    // of memory (where the read would not be seen).
    {"buffer reaching into the HMA", true, 80, untouched({json::array({62, 65}), 70}), json(),
     line(80, UNTOUCHED + "62-65,70"), 1, 512, make_far(0xF800, 0)},
    {"HMA buffer at offset 8", true, 80, untouched({79}), json(), line(80, UNTOUCHED + "79"), 1, 512,
     make_far(0xF7F0, 8)},
    // The P placement: 8 bytes into the paragraph, kept for every sector.
    {"buffer at offset 8", true, 16, untouched({2}), json(), line(16, UNTOUCHED + "2"), 1, 512, make_far(0x3000, 8)},
    // DOSBox: the CHS transfer wraps inside the segment past 64 KiB.
    {"offset wraps in the handler", false, 255, {{"wrap_offset", true}}, json(), line(255, UNTOUCHED + "128-254"), 1},
    // Error codes, in decimal and hexadecimal.
    {"CHS, 256 sectors", false, 256, json::object(), json(), line(256, "Error: 13 (000Dh)"), 0},
    {"CHS, 512 sectors", false, 512, json::object(), json(), line(512, "Error: 13 (000Dh)"), 0},
    {"carry with AH = 0", true, 128, json::object(), scripted("42", {{"carry", true}, {"ah", "00"}}),
     line(128, "Error: 256 (0100h)"), 1},
    {"SeaBIOS refuses more than 128", true, 256, {{"ext_limit", {{"max", 128}, {"status", "09"}}}}, json(),
     line(256, "Error: 9 (0009h)"), 1},
    {"Bochs writes but reports 0Ch", true, 512, {{"ext_limit", {{"max", 255}, {"status", "0C"}, {"transfer", true}}}},
     json(), line(512, "Error: 12 (000Ch)"), 1},
    {"CHS with no sectors per track", false, 16, json::object(), json(), line(16, "Error: 4 (0004h)"), 0, 512,
     make_far(0x3000, 0), 0},
    // Any sector size but 512: the skip line only.
    {"2048-byte sectors", true, 128, json::object(), json(), "Skipping Reading Sectors @ LBA 0: Sector Size <> 512\r\n",
     0, 2048},
    {"256-byte sectors, CHS", false, 128, json::object(), json(),
     "Skipping Reading Sectors @ LBA 0: Sector Size <> 512\r\n", 0, 256},
};

TEST(ReadTest, PrintsOneLinePerDrive) {
    for (const Case& c : cases) {
        TestRun r;
        r.ext = c.ext;
        r.count = c.count;
        r.sector_size = c.sector_size;
        r.buffer = c.buffer;
        r.sectors_per_track = c.sectors_per_track;
        json scenario = one_disk(1024, 16, 63, c.media);
        if (!c.answers.is_null()) scenario["bios"]["answers"] = c.answers;
        Outcome o = read_test(r, scenario);
        EXPECT_EQ(o.out, c.expected) << c.name;
        auto reads = o.reads();
        ASSERT_EQ(reads.size(), c.reads) << c.name;
        EXPECT_EQ(o.int13().size(), c.reads) << c.name;
        if (c.reads == 1) {
            // One read of the whole run from LBA 0, into the buffer.
            std::string asked = "; read #1 LBA 0 count " + std::to_string(c.count) + ":";
            EXPECT_NE(reads[0].find(asked), std::string::npos) << c.name << ": " << reads[0];
            if (!c.ext) {
                EXPECT_EQ(sector_test::entry_register(reads[0], "ES"), c.buffer.segment) << c.name;
                EXPECT_EQ(sector_test::entry_register(reads[0], "BX"), c.buffer.offset) << c.name;
            }
        }
        if (c.sector_size != 512) {
            // Skipped before the generator is seeded.
            for (const std::string& call : o.calls) EXPECT_EQ(call.rfind("INT 21h AX=2C", 0), std::string::npos) << c.name;
        }
        sector_test::expect_no_write_function(o, c.name);
    }
}

// The start of the line is committed before the read in every mode, so a
// log file shows which read hung the machine.
TEST(ReadTest, CommitsTheLineStartBeforeTheRead) {
    for (bool debug : {false, true}) {
        for (bool ext : {false, true}) {
            TestRun r;
            r.ext = ext;
            r.debug = debug;
            json scenario = one_disk(1024, 16, 63);
            scenario["hang"] = {{"interrupt", "13"}, {"ah", ext ? "42" : "02"}};
            Outcome o = read_test(r, scenario, true);
            std::string where = std::string(debug ? "debug" : "normal") + (ext ? ", extended" : ", CHS");
            EXPECT_EQ(o.committed, "Read 128 Sectors @ 0 LBA... ") << where;
            ASSERT_GE(o.calls.size(), 2u) << where;
            EXPECT_EQ(o.calls[o.calls.size() - 2].rfind("INT 21h AX=68", 0), 0u) << where << ": " << o.calls[o.calls.size() - 2];
        }
    }
}

// A second drive's test fills the buffer afresh: what the first read left
// behind is not taken for the second read's data.
TEST(ReadTest, EachTestStartsFromAFreshPattern) {
    TestRun r;
    r.count = 4;
    test_run = r;
    json scenario = one_disk(1024, 16, 63, untouched({2}));
    scenario["bios"]["drives"].push_back(
        {{"drive", "81"}, {"cylinders", 1024}, {"heads", 16}, {"sectors", 63}, {"media", untouched({1})}});
    Outcome o = sector_test::run(scenario, [] {
        settings.read_test = true;
        settings.read_count = 4;
        settings.read_buffer = make_far(0x3000, 0);
        ext_info.sector_size = 512;
        ext_in_use = true;
        lba0_read_test(0x80);
        lba0_read_test(0x81);
    });
    EXPECT_EQ(o.out, line(4, UNTOUCHED + "2") + line(4, UNTOUCHED + "1"));
}

}  // namespace

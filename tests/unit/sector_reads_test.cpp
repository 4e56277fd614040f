// Sector reads: the LBA to CHS conversion and its limits, the extended
// read's packet, the result codes, and the disk model that answers them
// (real size, reads past the end, untouched sectors, count limits).
#include <gtest/gtest.h>

#include <optional>
#include <type_traits>

#include "geomchk/bios_disk/sector_reads.h"
#include "tests/unit/sector_test_harness.h"

using sector_test::json;
using sector_test::one_disk;
using sector_test::Outcome;

namespace {

// The only values the read-function types can hold come from read(); no
// number converts into them, so 03h or 43h can never reach AH.
static_assert(!std::is_constructible_v<ChsReadFunction, uint8_t>, "no CHS function from a number");
static_assert(!std::is_constructible_v<ChsReadFunction, int>, "no CHS function from a number");
static_assert(!std::is_default_constructible_v<ChsReadFunction>, "no CHS function without read()");
static_assert(!std::is_constructible_v<ExtReadFunction, uint8_t>, "no extended function from a number");
static_assert(!std::is_constructible_v<ExtReadFunction, int>, "no extended function from a number");
static_assert(!std::is_default_constructible_v<ExtReadFunction>, "no extended function without read()");
static_assert(ChsReadFunction::read().ah() == 0x02, "the CHS read is AH=02h");
static_assert(ExtReadFunction::read().ah() == 0x42, "the extended read is AH=42h");

const FarPtr BUFFER = make_far(0x3000, 0x0010);

struct ReadCall {
    int32_t heads = 16;
    int32_t sectors = 63;
    bool ext = false;
    int64_t lba = 0;
    uint16_t count = 1;
};

ReadCall current;
ReadResult result;

Outcome read_once(const ReadCall& call, const json& scenario) {
    current = call;
    result = 0xFFFF;
    return sector_test::run(scenario, [] {
        ext_info.heads = current.heads;
        ext_info.sectors_per_track = current.sectors;
        ext_info.cylinders = 1024;
        ext_info.total_sectors = 1032192;
        ext_info.sector_size = 512;
        ext_in_use = current.ext;
        result = read_sectors(0x80, current.lba, current.count, BUFFER);
    });
}

// --- CHS conversion and the limits of the CHS form -----------------------

struct ChsCase {
    const char* name;
    int32_t heads;
    int32_t sectors;
    int64_t lba;
    uint16_t count;
    ReadResult expected;
    // Registers at the call; no call at all when ax is empty.
    std::optional<uint16_t> ax;
    uint16_t cx;
    uint16_t dx;
};

const ChsCase chs_cases[] = {
    {"LBA 0", 16, 63, 0, 1, 0, 0x0201, 0x0001, 0x0080},
    {"first LBA of cylinder 1", 16, 63, 1008, 1, 0, 0x0201, 0x0101, 0x0080},
    {"head and sector inside a cylinder", 16, 63, 1008 + 2 * 63 + 4, 1, 0, 0x0201, 0x0105, 0x0280},
    {"cylinder 256 sets CL bit 6", 16, 63, 256 * 1008, 1, 0, 0x0201, 0x0041, 0x0080},
    {"last LBA of cylinder 1023", 16, 63, 1032191, 1, 0, 0x0201, 0xFFFF, 0x0F80},
    {"first LBA of cylinder 1024", 16, 63, 1032192, 1, READ_NOT_ADDRESSABLE, std::nullopt, 0, 0},
    {"255 sectors in AL", 16, 63, 0, 255, 0, 0x02FF, 0x0001, 0x0080},
    {"256 sectors", 16, 63, 0, 256, READ_COUNT_TOO_LARGE, std::nullopt, 0, 0},
    {"512 sectors", 16, 63, 0, 512, READ_COUNT_TOO_LARGE, std::nullopt, 0, 0},
    {"LBA 2^31", 16, 63, 0x80000000LL, 1, READ_NOT_ADDRESSABLE, std::nullopt, 0, 0},
    {"LBA 2^32 - 1", 16, 63, 0xFFFFFFFFLL, 1, READ_NOT_ADDRESSABLE, std::nullopt, 0, 0},
    {"LBA 2^32", 16, 63, 0x100000000LL, 1, READ_NOT_ADDRESSABLE, std::nullopt, 0, 0},
    {"LBA 2^32 + 5 (low bits small)", 16, 63, 0x100000005LL, 1, READ_NOT_ADDRESSABLE, std::nullopt, 0, 0},
    {"negative LBA", 16, 63, -1, 1, READ_NOT_ADDRESSABLE, std::nullopt, 0, 0},
    {"no sectors per track", 16, 0, 5, 1, READ_NOT_ADDRESSABLE, std::nullopt, 0, 0},
    {"no heads", 0, 63, 5, 1, READ_NOT_ADDRESSABLE, std::nullopt, 0, 0},
    {"heads x sectors wraps to 0", 65536, 65536, 5, 1, READ_NOT_ADDRESSABLE, std::nullopt, 0, 0},
    {"255 heads, 63 sectors: last head", 255, 63, 254 * 63 + 62, 1, 0, 0x0201, 0x003F, 0xFE80},
    // Geometries no real disk has: the registers keep the low bits the
    // BIOS interface packs (the test disk has 16 heads, so head 43 fails).
    {"300 heads: the head keeps 8 bits", 300, 2, 599, 1, 1, 0x0201, 0x0002, 0x2B80},
    {"negative heads: cylinder -1 packs as 3FFh", -2, 63, 200, 1, 0, 0x0201, 0xFFCC, 0x0180},
};

TEST(SectorReadsChs, ConvertsTheLbaOrRefusesWithoutACall) {
    for (const ChsCase& c : chs_cases) {
        ReadCall call;
        call.heads = c.heads;
        call.sectors = c.sectors;
        call.lba = c.lba;
        call.count = c.count;
        // The disk has the same geometry as ExtInfo, so every call made reads.
        Outcome o = read_once(call, one_disk(1024, c.heads > 0 && c.heads <= 256 ? c.heads : 16, c.sectors > 0 && c.sectors <= 63 ? c.sectors : 63));
        EXPECT_EQ(result, c.expected) << c.name;
        sector_test::expect_no_write_function(o, c.name);
        auto reads = o.reads();
        if (!c.ax) {
            EXPECT_TRUE(o.int13().empty()) << c.name;
            continue;
        }
        ASSERT_EQ(reads.size(), 1u) << c.name;
        EXPECT_EQ(sector_test::entry_register(reads[0], "AX"), *c.ax) << c.name;
        EXPECT_EQ(sector_test::entry_register(reads[0], "CX"), c.cx) << c.name;
        EXPECT_EQ(sector_test::entry_register(reads[0], "DX"), c.dx) << c.name;
        EXPECT_EQ(sector_test::entry_register(reads[0], "ES"), BUFFER.segment) << c.name;
        EXPECT_EQ(sector_test::entry_register(reads[0], "BX"), BUFFER.offset) << c.name;
        EXPECT_EQ(sector_test::entry_register(reads[0], "SI"), 0) << c.name;
        EXPECT_EQ(sector_test::entry_register(reads[0], "DI"), 0) << c.name;
        // Entered with carry set.
        EXPECT_EQ(sector_test::entry_register(reads[0], "FL") & 1, 1) << c.name;
    }
}

// --- The result rule --------------------------------------------------------

struct ResultCase {
    const char* name;
    bool ext;
    json answer;  // the scripted return of the read
    ReadResult expected;
};

const ResultCase result_cases[] = {
    {"CHS: carry clear", false, {{"carry", false}, {"ah", "00"}}, 0},
    {"CHS: carry clear with AH = 05h", false, {{"carry", false}, {"ah", "05"}}, 0},
    {"CHS: carry with AH = 80h", false, {{"carry", true}, {"ah", "80"}}, 0x80},
    {"CHS: carry with AH = 0", false, {{"carry", true}, {"ah", "00"}}, READ_FAILED_NO_STATUS},
    {"CHS: handler touches nothing", false, {{"untouched", true}}, 2},
    {"ext: carry clear with AH = 01h", true, {{"carry", false}, {"ah", "01"}}, 0},
    {"ext: carry with AH = 0", true, {{"carry", true}, {"ah", "00"}}, READ_FAILED_NO_STATUS},
    {"ext: carry with AH = FFh", true, {{"carry", true}, {"ah", "FF"}}, 0xFF},
    {"ext: handler touches nothing", true, {{"untouched", true}}, 0x42},
};

TEST(SectorReadsResult, CarryAndAhGiveTheCode) {
    for (const ResultCase& c : result_cases) {
        json scenario = one_disk(1024, 16, 63);
        scenario["bios"]["answers"] = json::array({{{"ah", c.ext ? "42" : "02"}, {"return", c.answer}}});
        ReadCall call;
        call.ext = c.ext;
        call.lba = 5;
        Outcome o = read_once(call, scenario);
        EXPECT_EQ(result, c.expected) << c.name;
        EXPECT_EQ(o.reads().size(), 1u) << c.name;
        sector_test::expect_no_write_function(o, c.name);
    }
}

// --- The extended read's packet --------------------------------------------

struct ExtCase {
    const char* name;
    int64_t lba;
    uint16_t count;
    const char* note;  // what the disk model read from the packet
};

const ExtCase ext_cases[] = {
    {"LBA 0, one sector", 0, 1, "read #1 LBA 0 count 1: 1 written"},
    {"256 sectors unchanged", 0, 256, "read #1 LBA 0 count 256: 256 written"},
    {"512 sectors unchanged", 0, 512, "read #1 LBA 0 count 512: 512 written"},
    {"LBA past 2^32", 0x100000005LL, 1, "read #1 LBA 4294967301 count 1: 1 written"},
    {"LBA 2^63 - 1", 0x7FFFFFFFFFFFFFFFLL, 1, "read #1 LBA 9223372036854775807 count 1: 1 written"},
    {"negative LBA sent as its bits", -2, 1, "read #1 LBA 18446744073709551614 count 1: 1 written"},
};

TEST(SectorReadsExt, SendsLbaCountAndBufferInThePacket) {
    for (const ExtCase& c : ext_cases) {
        ReadCall call;
        call.ext = true;
        call.lba = c.lba;
        call.count = c.count;
        // Every sector reads: the model hands out data past its end.
        Outcome o = read_once(call, one_disk(1024, 16, 63, {{"past_end", "data"}}));
        EXPECT_EQ(result, 0) << c.name;
        auto reads = o.reads();
        ASSERT_EQ(reads.size(), 1u) << c.name;
        EXPECT_NE(reads[0].find(c.note), std::string::npos) << c.name << ": " << reads[0];
        EXPECT_EQ(sector_test::entry_register(reads[0], "AX"), 0x4200) << c.name;
        EXPECT_EQ(sector_test::entry_register(reads[0], "DX"), 0x0080) << c.name;
        EXPECT_EQ(sector_test::entry_register(reads[0], "BX"), 0) << c.name;
        EXPECT_EQ(sector_test::entry_register(reads[0], "CX"), 0) << c.name;
        // The data went to the buffer of the packet: the first sector's marker.
        uint32_t at = (BUFFER.segment << 4) + BUFFER.offset;
        EXPECT_EQ(std::string(o.memory.begin() + at, o.memory.begin() + at + 4), "LBA=") << c.name;
        sector_test::expect_no_write_function(o, c.name);
    }
}

// --- The disk model's reads --------------------------------------------------

struct ModelCase {
    const char* name;
    json media;
    bool ext;
    int64_t lba;
    uint16_t count;
    ReadResult expected;
    const char* note;
    // Per sector of the request: 'd' its own data, 's' a copy of the sector
    // before it, 'n' that copy with its first 4 bytes overwritten, 'z'
    // zeros, 'e' bytes E5h, '-' left as it was.
    const char* buffer;
};

// A 1024 x 16 x 63 disk; the real size is set where it matters.
const ModelCase model_cases[] = {
    {"last real sector", {{"sectors", 1000}}, true, 999, 1, 0, "1 written, 0 untouched", "d"},
    {"past the end: error", {{"sectors", 1000}}, true, 1000, 1, 0x01, "0 written, 0 untouched, status 01h", "-"},
    {"past the end: chosen status", {{"sectors", 1000}, {"past_end_status", "04"}}, true, 1000, 1, 0x04,
     "status 04h", "-"},
    {"error stops a run at the end", {{"sectors", 1002}}, true, 1000, 4, 0x01, "2 written, 0 untouched, status 01h",
     "dd--"},
    {"past the end: data", {{"sectors", 1000}, {"past_end", "data"}}, true, 999, 3, 0, "3 written", "ddd"},
    {"past the end: untouched", {{"sectors", 1000}, {"past_end", "untouched"}}, true, 999, 3, 0,
     "1 written, 2 untouched", "d--"},
    {"past the end: stale", {{"sectors", 1000}, {"past_end", "stale"}}, true, 999, 3, 0, "3 written", "dss"},
    {"past the end: stale, bytes 0-3 overwritten", {{"sectors", 1000}, {"past_end", "stale"}, {"stale_noise", {0, 3}}},
     true, 999, 2, 0, "2 written", "dn"},
    {"past the end: fixed", {{"sectors", 1000}, {"past_end", "fixed"}}, true, 999, 3, 0, "3 written", "dzz"},
    {"past the end: fixed E5h", {{"sectors", 1000}, {"past_end", "fixed"}, {"past_end_fill", "E5"}}, true, 999, 2,
     0, "2 written", "de"},
    {"a stop past the end", {{"sectors", 1000}, {"past_end", "data"}, {"past_end_stop", 1001}}, true, 999, 3, 0x01,
     "2 written, 0 untouched, status 01h", "dd-"},
    {"a switch once its sector is read",
     {{"sectors", 1000}, {"past_end", "stale"}, {"past_end_switch", {{"lba", 999}, {"past_end", "untouched"}}}},
     true, 999, 3, 0, "1 written, 2 untouched", "d--"},
    {"blank sectors", {{"blank", json::array({1, json::array({3, 4})})}}, true, 0, 6, 0, "6 written", "dzdzzd"},
    {"untouched ranges inside a run", {{"untouched", json::array({1, json::array({3, 4})})}}, true, 0, 6, 0,
     "3 written, 3 untouched", "d-d--d"},
    {"untouched also past the end", {{"sectors", 10}, {"untouched", json::array({12})}}, true, 12, 1, 0,
     "0 written, 1 untouched", "-"},
    {"CHS: past the real end", {{"sectors", 1000}}, false, 1000, 1, 0x01, "0 written, 0 untouched, status 01h", "-"},
    {"CHS: last cylinder of the handler's own", {{"chs_cylinders", 10}}, false, 10 * 1008 - 1, 1, 0, "1 written",
     "d"},
    {"CHS: past the handler's cylinders", {{"chs_cylinders", 10}}, false, 10 * 1008, 1, 0x01,
     "CHS 10/0/1 count 1: not addressable, status 01h", "-"},
    {"CHS: count limit, nothing moved", {{"chs_limit", {{"max", 128}}}}, false, 0, 129, 0x01, "0 written", "--"},
    {"CHS: at the count limit", {{"chs_limit", {{"max", 128}}}}, false, 0, 128, 0, "128 written", "dd"},
    // The buffer starts at linear 30010h: 127 sectors end below 40000h, 128 cross it.
    {"CHS: up to a 64 KiB boundary", {{"dma_boundary", true}}, false, 0, 127, 0, "127 written", "dd"},
    {"CHS: across a 64 KiB boundary", {{"dma_boundary", true}}, false, 0, 128, 0x09,
     "0 written, 0 untouched, status 09h", "--"},
    {"CHS: a refused count before the boundary", {{"dma_boundary", true}, {"chs_limit", {{"max", 128}}}}, false, 0,
     129, 0x01, "0 written, 0 untouched, status 01h", "--"},
    {"ext: the count's low byte only, 256 reads nothing", {{"ext_count_low_byte", true}}, true, 0, 256, 0,
     "count 0: 0 written, 0 untouched", "--"},
    {"ext: the count's low byte only, 258 reads 2", {{"ext_count_low_byte", true}}, true, 0, 258, 0,
     "count 2: 2 written, 0 untouched", "dd-"},
    {"ext: count limit, nothing moved", {{"ext_limit", {{"max", 128}, {"status", "09"}}}}, true, 0, 256, 0x09,
     "0 written, 0 untouched, status 09h", "--"},
    {"ext: count limit, data moved anyway",
     {{"ext_limit", {{"max", 255}, {"status", "0C"}, {"transfer", true}}}}, true, 0, 512, 0x0C,
     "512 written, 0 untouched, status 0Ch", "dd"},
};

TEST(SectorReadsModel, AnswersReadsFromTheRealSize) {
    for (const ModelCase& c : model_cases) {
        ReadCall call;
        call.ext = c.ext;
        call.lba = c.lba;
        call.count = c.count;
        json scenario = one_disk(1024, 16, 63, c.media);
        // A marker in the buffer shows which sectors the read left alone.
        scenario["memory"] = json::array();
        uint32_t sectors = static_cast<uint32_t>(std::string(c.buffer).size());
        for (uint32_t i = 0; i < sectors; ++i) {
            char at[16];
            std::snprintf(at, sizeof at, "%04X:%04X", BUFFER.segment + 32 * i, BUFFER.offset);
            scenario["memory"].push_back({{"at", at}, {"hex", "EE EE EE EE"}});
        }
        Outcome o = read_once(call, scenario);
        EXPECT_EQ(result, c.expected) << c.name;
        auto reads = o.reads();
        ASSERT_EQ(reads.size(), 1u) << c.name;
        EXPECT_NE(reads[0].find(c.note), std::string::npos) << c.name << ": " << reads[0];
        for (uint32_t i = 0; i < sectors; ++i) {
            uint32_t at = ((BUFFER.segment + 32 * i) << 4) + BUFFER.offset;
            std::string head(o.memory.begin() + at, o.memory.begin() + at + 16);
            char own[20];
            std::snprintf(own, sizeof own, "LBA=%012llX", static_cast<unsigned long long>(c.lba + i));
            char before[20];
            std::snprintf(before, sizeof before, "LBA=%012llX", static_cast<unsigned long long>(c.lba + i - 1));
            switch (c.buffer[i]) {
                case 'd': EXPECT_EQ(head, own) << c.name << " sector " << i; break;
                case 's': EXPECT_EQ(head.substr(0, 4), "LBA=") << c.name << " sector " << i;
                          EXPECT_NE(head, own) << c.name << " sector " << i; break;
                case 'n': EXPECT_NE(head.substr(0, 4), "LBA=") << c.name << " sector " << i;
                          EXPECT_EQ(head.substr(4), std::string(before).substr(4)) << c.name << " sector " << i; break;
                case 'z': EXPECT_EQ(head, std::string(16, '\0')) << c.name << " sector " << i; break;
                case 'e': EXPECT_EQ(head, std::string(16, '\xE5')) << c.name << " sector " << i; break;
                default: EXPECT_EQ(head.substr(0, 4), "\xEE\xEE\xEE\xEE") << c.name << " sector " << i; break;
            }
        }
    }
}

// DOSBox's CHS read lets the offset wrap inside the buffer's segment: from
// sector 128 on, a 255-sector read at offset 0 lands on the start of the
// buffer and the sectors past 64 KiB stay as they were.
TEST(SectorReadsModel, WrappedOffsetLeavesTheSectorsPast64KAlone) {
    ReadCall call;
    call.lba = 0;
    call.count = 255;
    json scenario = one_disk(1024, 16, 63, {{"wrap_offset", true}});
    scenario["memory"] = json::array({{{"at", "4000:0000"}, {"hex", "EE EE EE EE"}}});
    current = call;
    Outcome o = sector_test::run(scenario, [] {
        ext_info.heads = 16;
        ext_info.sectors_per_track = 63;
        result = read_sectors(0x80, 0, 255, make_far(0x3000, 0));
    });
    EXPECT_EQ(result, 0);
    // Offset 0 of the segment holds sector 128 now, and 4000:0000 (sector 128
    // of the buffer) was never written.
    EXPECT_EQ(std::string(o.memory.begin() + 0x30000, o.memory.begin() + 0x30010), "LBA=000000000080");
    EXPECT_EQ(std::string(o.memory.begin() + 0x40000, o.memory.begin() + 0x40004), "\xEE\xEE\xEE\xEE");
}

// A CHS address the drive's own geometry does not have (here a sector
// above its 32 per track) fails with the drive's status.
TEST(SectorReadsModel, RefusesACHSAddressOutsideTheGeometry) {
    ReadCall call;
    call.lba = 40;  // sector 41 of track 0 by ExtInfo's 63 sectors per track
    Outcome o = read_once(call, one_disk(1024, 16, 32, {{"bad_chs_status", "04"}}));
    EXPECT_EQ(result, 0x04);
    auto reads = o.reads();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_NE(reads[0].find("CHS 0/0/41 count 1: not addressable, status 04h"), std::string::npos) << reads[0];
}

// Reads of a drive are counted in the call log notes.
TEST(SectorReadsModel, CountsTheReadsOfEachDrive) {
    json scenario = one_disk(1024, 16, 63);
    Outcome o = sector_test::run(scenario, [] {
        ext_info.heads = 16;
        ext_info.sectors_per_track = 63;
        for (int i = 0; i < 3; ++i) read_sectors(0x80, i, 1, make_far(0x3000, 0));
        ext_in_use = true;
        read_sectors(0x80, 7, 1, make_far(0x3000, 0));
    });
    auto reads = o.reads();
    ASSERT_EQ(reads.size(), 4u);
    EXPECT_NE(reads[2].find("; read #3 LBA 2 count 1"), std::string::npos) << reads[2];
    EXPECT_NE(reads[3].find("; read #4 LBA 7 count 1"), std::string::npos) << reads[3];
}

}  // namespace

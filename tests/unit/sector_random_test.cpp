// The run's pseudo-random generator and the read test's pattern routines:
// the seed from the DOS clock, the range and the n = 256 shortcut of
// random_below, the replay that the read test relies on, and the per-byte
// fill and compare over far memory.
#include <gtest/gtest.h>

#include <vector>

#include "geomchk/sector_probing/random.h"
#include "geomchk/sector_probing/lba0_read_check.h"
#include "tests/unit/sector_test_harness.h"

using sector_test::json;
using sector_test::Outcome;

namespace {

TEST(Random, SeedIsTheDosTimeOfDay) {
    struct Case {
        int hours, minutes, seconds, hundredths;
        uint32_t seed;  // DX:CX = seconds:hundredths, hours:minutes
    };
    const Case cases[] = {
        {12, 34, 56, 78, 0x384E0C22u},
        {0, 0, 0, 0, 0x00000000u},
        {23, 59, 59, 99, 0x3B63173Bu},
    };
    for (const Case& c : cases) {
        json scenario = {{"dos", {{"time", {{"hours", c.hours}, {"minutes", c.minutes}, {"seconds", c.seconds},
                                            {"hundredths", c.hundredths}}}}}};
        random_seed = 0xDEADBEEF;
        sector_test::run(scenario, [] { seed_random(); });
        EXPECT_EQ(random_seed, c.seed) << c.hours << ":" << c.minutes;
    }
}

TEST(Random, BelowStaysInRangeAndMatchesTheDefinition) {
    const uint32_t ns[] = {0, 1, 2, 3, 255, 256, 257, 1000, 65536, 0x80000000u, 0xFFFFFFFFu};
    random_seed = 0x12345678;
    for (uint32_t n : ns) {
        for (int i = 0; i < 2000; ++i) {
            uint32_t before = random_seed;
            uint32_t v = random_below(n);
            uint32_t stepped = before * 1664525u + 1u;
            EXPECT_EQ(random_seed, stepped);
            // floor(state x n / 2^32), computed the long way.
            EXPECT_EQ(v, static_cast<uint32_t>((static_cast<uint64_t>(stepped) * n) >> 32)) << n;
            if (n != 0) {
                EXPECT_LT(v, n);
            }
        }
    }
}

TEST(Random, SavingTheStateReplaysTheStream) {
    random_seed = 0x0C22384E;
    uint32_t saved = random_seed;
    std::vector<uint32_t> first;
    for (int i = 0; i < 1000; ++i) first.push_back(random_below(i % 2 ? 256 : 1000));
    random_seed = saved;
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(random_below(i % 2 ? 256 : 1000), first[i]) << i;
}

// fill_pattern stores exactly the next 512 values of random_below(256);
// pattern_differs draws the same 512, whether or not a byte differs.
TEST(Random, PatternIsTheStreamOfRandomBelow256) {
    const uint32_t start = 0xCAFEF00D;
    std::vector<uint8_t> expected;
    random_seed = start;
    for (int i = 0; i < 512; ++i) expected.push_back(static_cast<uint8_t>(random_below(256)));
    const uint32_t after = random_seed;

    struct Case {
        const char* name;
        int changed;  // byte changed after the fill, or -1
        bool differs;
    };
    const Case cases[] = {{"intact", -1, false}, {"first byte", 0, true}, {"middle byte", 300, true},
                          {"last byte", 511, true}};
    for (const Case& c : cases) {
        static int changed;
        static bool differs;
        static uint32_t after_fill, after_compare;
        changed = c.changed;
        random_seed = start;
        Outcome o = sector_test::run(json::object(), [] {
            FarPtr sector = make_far(0x3000, 0x0008);
            fill_pattern(sector);
            after_fill = random_seed;
            if (changed >= 0) {
                FarPtr at = far_offset(sector, static_cast<uint16_t>(changed));
                const uint8_t flipped = static_cast<uint8_t>(far_read8(at) ^ 0x01);
                far_write_block(at, &flipped, 1);
            }
            random_seed = 0xCAFEF00D;
            differs = pattern_differs(sector);
            after_compare = random_seed;
        });
        EXPECT_EQ(differs, c.differs) << c.name;
        EXPECT_EQ(after_fill, after) << c.name;
        EXPECT_EQ(after_compare, after) << c.name;
        std::vector<uint8_t> stored(o.memory.begin() + 0x30008, o.memory.begin() + 0x30008 + 512);
        if (c.changed >= 0) stored[c.changed] ^= 0x01;
        EXPECT_EQ(stored, expected) << c.name;
        // Nothing outside the sector was written.
        EXPECT_EQ(o.memory[0x30007], 0) << c.name;
        EXPECT_EQ(o.memory[0x30008 + 512], 0) << c.name;
    }
}

}  // namespace

// The first-fit heap behind heap_alloc/heap_free: limits with the header
// counted, exact fits, merging of freed neighbours, frees it must refuse,
// and a long random run checked against what every live block holds.
#include "platform/heap_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr uint16_t HEAP_16K = 16384;
constexpr uint16_t WHOLE_16K = HEAP_16K - HEAP_ARENA_HEADER;  // largest single request

class HeapArenaTest : public ::testing::Test {
protected:
    void SetUp() override { heap_arena_init(arena, region, HEAP_16K); }

    alignas(16) uint8_t region[HEAP_16K + 64] = {};
    HeapArena arena{};
};

struct SequenceCase {
    const char* what;
    std::vector<uint16_t> sizes;
    std::vector<bool> fits;  // one per size, allocations kept
};

TEST_F(HeapArenaTest, SixteenKibLimitCountsTheHeaders) {
    const SequenceCase cases[] = {
        {"two 8192-byte blocks need more than 16 KiB", {8192, 8192}, {true, false}},
        {"8192 + 4096 fit", {8192, 4096}, {true, true}},
        {"8192 + 4096 + 4096 do not", {8192, 4096, 4096}, {true, true, false}},
        {"the whole heap less one header", {WHOLE_16K}, {true}},
        {"one byte more than that", {WHOLE_16K + 1}, {false}},
        {"the heap's own size", {HEAP_16K}, {false}},
        {"a size that wraps 16 bits once rounded", {65535}, {false}},
        {"two sector buffers of 512", {512, 512}, {true, true}},
        {"two sector buffers of 4096", {4096, 4096}, {true, true}},
        {"two of 8184 fill the heap exactly", {8184, 8184}, {true, true}},
        {"and nothing is left after them", {8184, 8184, 1}, {true, true, false}},
    };
    for (const auto& c : cases) {
        heap_arena_init(arena, region, HEAP_16K);
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            void* p = heap_arena_alloc(arena, c.sizes[i]);
            EXPECT_EQ(p != nullptr, bool(c.fits[i])) << c.what << ", request " << i << " of " << c.sizes[i];
        }
    }
}

TEST_F(HeapArenaTest, BlocksAreAlignedDisjointAndInsideTheRegion) {
    std::vector<std::pair<uint8_t*, uint16_t>> blocks;
    const uint16_t sizes[] = {1, 7, 8, 9, 100, 513, 0, 2000};
    for (uint16_t size : sizes) {
        auto* p = static_cast<uint8_t*>(heap_arena_alloc(arena, size));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % HEAP_ARENA_UNIT, 0u) << size;
        EXPECT_GE(p, region);
        EXPECT_LE(p + size, region + HEAP_16K);
        blocks.emplace_back(p, std::max<uint16_t>(size, 1));
    }
    std::sort(blocks.begin(), blocks.end());
    for (size_t i = 1; i < blocks.size(); ++i) {
        EXPECT_LE(blocks[i - 1].first + blocks[i - 1].second, blocks[i].first) << "blocks overlap";
    }
}

TEST_F(HeapArenaTest, ExactFitTakesTheLastFreeBlockWhole) {
    // Leave a hole of exactly 1000 payload bytes between two blocks in use.
    void* a = heap_arena_alloc(arena, 1000);
    void* b = heap_arena_alloc(arena, 1000);
    void* c = heap_arena_alloc(arena, heap_arena_largest_request(arena));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(heap_arena_free_bytes(arena), 0);
    EXPECT_TRUE(heap_arena_free(arena, b));
    EXPECT_EQ(heap_arena_largest_request(arena), 1000);
    EXPECT_EQ(heap_arena_alloc(arena, 1001), nullptr);
    EXPECT_EQ(heap_arena_alloc(arena, 1000), b);
    EXPECT_EQ(heap_arena_free_bytes(arena), 0);
}

TEST_F(HeapArenaTest, RemainderTooSmallForABlockStaysWithTheBlock) {
    // A 1000-byte hole asked for 992 bytes leaves 8 bytes: less than a
    // header and a unit, so the block is handed out whole.
    void* a = heap_arena_alloc(arena, 1000);
    void* rest = heap_arena_alloc(arena, heap_arena_largest_request(arena) - 1008);
    void* tail = heap_arena_alloc(arena, heap_arena_largest_request(arena));
    ASSERT_TRUE(a && rest && tail);
    ASSERT_TRUE(heap_arena_free(arena, a));
    EXPECT_EQ(heap_arena_alloc(arena, 992), a);
    EXPECT_EQ(heap_arena_free_bytes(arena), 0);
}

TEST_F(HeapArenaTest, FirstFitTakesTheLowestHoleThatHolds) {
    void* a = heap_arena_alloc(arena, 1000);
    void* b = heap_arena_alloc(arena, 3000);
    void* c = heap_arena_alloc(arena, 2000);
    void* d = heap_arena_alloc(arena, 100);
    ASSERT_TRUE(a && b && c && d);
    ASSERT_TRUE(heap_arena_free(arena, a));
    ASSERT_TRUE(heap_arena_free(arena, c));
    EXPECT_EQ(heap_arena_alloc(arena, 1500), c) << "the 1000-byte hole is too small";
    EXPECT_EQ(heap_arena_alloc(arena, 500), a) << "the lowest hole that holds 500";
}

TEST_F(HeapArenaTest, FreedNeighboursMergeInAnyOrder) {
    // Three 4096-byte blocks and the rest; every order of freeing the three
    // must give back one hole big enough for 3 * 4096 + 2 headers.
    const int orders[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    for (const auto& order : orders) {
        heap_arena_init(arena, region, HEAP_16K);
        void* blocks[3];
        for (void*& p : blocks) {
            p = heap_arena_alloc(arena, 4096);
            ASSERT_NE(p, nullptr);
        }
        void* rest = heap_arena_alloc(arena, heap_arena_largest_request(arena));
        ASSERT_NE(rest, nullptr);
        for (int i : order) {
            ASSERT_TRUE(heap_arena_free(arena, blocks[i]));
        }
        EXPECT_EQ(heap_arena_largest_request(arena), 3 * 4096 + 2 * HEAP_ARENA_HEADER)
            << "order " << order[0] << order[1] << order[2];
        void* big = heap_arena_alloc(arena, 3 * 4096 + 2 * HEAP_ARENA_HEADER);
        EXPECT_EQ(big, blocks[0]);
        ASSERT_TRUE(heap_arena_free(arena, big));
        ASSERT_TRUE(heap_arena_free(arena, rest));
        EXPECT_EQ(heap_arena_largest_request(arena), WHOLE_16K) << "everything free is one block again";
    }
}

TEST_F(HeapArenaTest, FragmentedHeapRefusesWhatNoSingleHoleHolds) {
    // Eight 2040-byte blocks fill the heap; freeing every other one leaves
    // 4 * 2048 bytes free in holes of 2040 that cannot hold 4096.
    void* blocks[8];
    for (void*& p : blocks) {
        p = heap_arena_alloc(arena, 2040);
        ASSERT_NE(p, nullptr);
    }
    EXPECT_EQ(heap_arena_alloc(arena, 1), nullptr);
    for (int i = 0; i < 8; i += 2) ASSERT_TRUE(heap_arena_free(arena, blocks[i]));
    EXPECT_EQ(heap_arena_free_bytes(arena), 4 * 2048);
    EXPECT_EQ(heap_arena_alloc(arena, 4096), nullptr);
    EXPECT_EQ(heap_arena_alloc(arena, 2040), blocks[0]);
    // Freeing a block between two holes joins all three.
    ASSERT_TRUE(heap_arena_free(arena, blocks[3]));
    EXPECT_EQ(heap_arena_largest_request(arena), 3 * 2048 - HEAP_ARENA_HEADER);
    EXPECT_EQ(heap_arena_alloc(arena, 3 * 2048 - HEAP_ARENA_HEADER), blocks[2]);
}

TEST_F(HeapArenaTest, RefusedFreesChangeNothing) {
    auto* a = static_cast<uint8_t*>(heap_arena_alloc(arena, 64));
    auto* b = static_cast<uint8_t*>(heap_arena_alloc(arena, 64));
    ASSERT_TRUE(a && b);
    std::memset(b, 0, 64);
    uint8_t outside = 0;
    struct Case {
        const char* what;
        void* pointer;
    } cases[] = {
        {"nullptr", nullptr},
        {"inside a block", a + 8},
        {"not on a unit boundary", a + 3},
        {"below the region", reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(region) - 8)},
        {"past the region", region + HEAP_16K + 8},
        {"another object", &outside},
        {"zeroed data that looks like no header", b + 16},
    };
    uint16_t before = heap_arena_free_bytes(arena);
    for (const auto& c : cases) {
        EXPECT_FALSE(heap_arena_free(arena, c.pointer)) << c.what;
        EXPECT_EQ(heap_arena_free_bytes(arena), before) << c.what;
    }
    EXPECT_TRUE(heap_arena_free(arena, a));
    EXPECT_FALSE(heap_arena_free(arena, a)) << "second free of the same block";
    EXPECT_EQ(heap_arena_free_bytes(arena), before + 72);
    // The list is still sound: the hole is reused once, not twice.
    EXPECT_EQ(heap_arena_alloc(arena, 64), a);
    EXPECT_NE(heap_arena_alloc(arena, 64), a);
}

TEST(HeapArenaRegion, StartAndEndAreRoundedAndSizeCappedAt64Kib) {
    alignas(16) static uint8_t big[70000];
    struct Case {
        const char* what;
        size_t offset;
        size_t size;
        uint16_t largest;  // largest request right after init
    } cases[] = {
        {"aligned 16 KiB", 0, 16384, 16384 - 8},
        {"start 3 bytes off: rounded up to the next unit", 3, 16384, 16384 - 8 - 8},
        {"odd size: rounded down", 0, 1000 + 5, 1000 - 8},
        {"more than 64 KiB: the first 64 KiB - 1, rounded down", 0, sizeof(big), 65528 - 8},
        {"exactly 64 KiB", 0, 65536, 65528 - 8},
        {"smallest usable region", 0, 16, 8},
        {"too small for a block", 0, 15, 0},
        {"nothing", 0, 0, 0},
        {"less than the alignment skip", 1, 7, 0},
    };
    for (const auto& c : cases) {
        HeapArena arena;
        heap_arena_init(arena, big + c.offset, c.size);
        EXPECT_EQ(heap_arena_largest_request(arena), c.largest) << c.what;
        void* p = heap_arena_alloc(arena, c.largest == 0 ? 1 : c.largest);
        EXPECT_EQ(p != nullptr, c.largest != 0) << c.what;
        if (p != nullptr) {
            EXPECT_GE(static_cast<uint8_t*>(p), big + c.offset);
            EXPECT_LE(static_cast<uint8_t*>(p) + c.largest, big + c.offset + c.size) << c.what;
        }
    }
    HeapArena none;
    heap_arena_init(none, nullptr, 4096);
    EXPECT_EQ(heap_arena_alloc(none, 1), nullptr);
    EXPECT_FALSE(heap_arena_free(none, big));
}

TEST(HeapArenaRegion, LargestRegionServesBlocksNearTheTop) {
    // Offsets near FFFFh must neither wrap nor collide with the "none" mark.
    alignas(16) static uint8_t big[65536];
    HeapArena arena;
    heap_arena_init(arena, big, sizeof(big));
    auto* low = static_cast<uint8_t*>(heap_arena_alloc(arena, 65000));
    auto* high = static_cast<uint8_t*>(heap_arena_alloc(arena, 500));
    ASSERT_TRUE(low && high);
    EXPECT_LE(high + 500, big + 65528);
    EXPECT_EQ(heap_arena_alloc(arena, 8), nullptr);
    std::memset(high, 0xEE, 500);
    EXPECT_TRUE(heap_arena_free(arena, low));
    EXPECT_TRUE(heap_arena_free(arena, high));
    EXPECT_EQ(heap_arena_largest_request(arena), 65528 - 8);
}

TEST_F(HeapArenaTest, RandomRunKeepsEveryLiveBlockIntact) {
    struct Live {
        uint8_t* p;
        uint16_t size;
        uint8_t fill;
    };
    std::vector<Live> live;
    std::mt19937 rng(12345);
    auto intact = [&](const Live& b) {
        for (uint16_t i = 0; i < b.size; ++i) {
            if (b.p[i] != static_cast<uint8_t>(b.fill + i)) return false;
        }
        return true;
    };
    int refused = 0;
    for (int step = 0; step < 20000; ++step) {
        bool allocate = live.empty() || rng() % 3 != 0;
        if (allocate) {
            uint16_t size = static_cast<uint16_t>(rng() % (rng() % 4 == 0 ? 6000 : 300));
            auto* p = static_cast<uint8_t*>(heap_arena_alloc(arena, size));
            if (p == nullptr) {
                ++refused;
                // Refused only when no single hole holds it.
                ASSERT_LT(heap_arena_largest_request(arena), std::max<uint16_t>(size, 1)) << "step " << step;
                continue;
            }
            ASSERT_GE(p, region);
            ASSERT_LE(p + size, region + HEAP_16K);
            Live b{p, size, static_cast<uint8_t>(rng())};
            for (uint16_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(b.fill + i);
            live.push_back(b);
        } else {
            size_t k = rng() % live.size();
            ASSERT_TRUE(intact(live[k])) << "block overwritten before step " << step;
            ASSERT_TRUE(heap_arena_free(arena, live[k].p)) << "step " << step;
            live.erase(live.begin() + static_cast<long>(k));
        }
    }
    EXPECT_GT(refused, 0) << "the run should have filled the heap at times";
    for (const auto& b : live) {
        EXPECT_TRUE(intact(b));
        EXPECT_TRUE(heap_arena_free(arena, b.p));
    }
    EXPECT_EQ(heap_arena_largest_request(arena), WHOLE_16K);
}

TEST(ProgramHeap, InitStartsOverWithTheGivenRegion) {
    alignas(16) static uint8_t first[4096];
    alignas(16) static uint8_t second[2048];
    heap_arena_init(first, sizeof(first));
    auto* a = static_cast<uint8_t*>(heap_arena_alloc(4000));
    ASSERT_NE(a, nullptr);
    EXPECT_GE(a, first);
    EXPECT_LT(a, first + sizeof(first));
    EXPECT_EQ(heap_arena_alloc(4000), nullptr);
    heap_arena_free(a);
    heap_arena_free(nullptr);
    EXPECT_NE(heap_arena_alloc(4000), nullptr) << "the freed block is there again";

    heap_arena_init(second, sizeof(second));
    auto* b = static_cast<uint8_t*>(heap_arena_alloc(2000));
    ASSERT_NE(b, nullptr);
    EXPECT_GE(b, second);
    EXPECT_EQ(heap_arena_alloc(2000), nullptr);
    heap_arena_free(b);
}

}  // namespace

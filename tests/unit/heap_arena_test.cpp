// The bump heap behind heap_alloc/heap_free: limits with the header
// counted, blocks that come back as a stack, frees it must refuse (every
// one but that of the topmost block), and a long random run checked
// against what every live block holds.
#include "platform/heap_arena.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Held in uint16_t like the request sizes; 16384 is also the figure heap_arena_free_bytes gives
// for an empty heap, since that count includes room for headers.
constexpr uint16_t HEAP_16K = 16384;
// The header takes 8 bytes, as the literal sizes further down show, so this is 16384 - 8 = 16376.
constexpr uint16_t WHOLE_16K = HEAP_16K - HEAP_ARENA_HEADER;  // largest single request

class HeapArenaTest : public ::testing::Test {
protected:
    void SetUp() override { heap_arena_init(arena, region, HEAP_16K); }

    // The 16-byte alignment means no bytes are lost to rounding the start up, so the full 16384
    // count. The 64 spare bytes are not given to the arena; they let a test form a pointer just
    // past its end that still lies inside this array.
    alignas(16) uint8_t region[HEAP_16K + 64] = {};
    HeapArena arena{};
};

struct SequenceCase {
    const char* what;
    std::vector<uint16_t> sizes;
    // An answer depends on the requests before it in the same row, because nothing is freed in
    // between.
    std::vector<bool> fits;  // one per size, allocations kept
};

// A block costs its size rounded up to 8 plus an 8-byte header. Two of 8192 need 2 * 8200 = 16400
// bytes and miss by 16, while two of 8184 need exactly 16384. Rounding 65535 up gives 65536, which
// is 0 in 16 bits, so that request must be refused before the wrapped size is used.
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
        // Starting over drops the blocks of the previous row; without it they would count against
        // this one.
        heap_arena_init(arena, region, HEAP_16K);
        for (size_t i = 0; i < c.sizes.size(); ++i) {
            void* p = heap_arena_alloc(arena, c.sizes[i]);
            EXPECT_EQ(p != nullptr, bool(c.fits[i])) << c.what << ", request " << i << " of " << c.sizes[i];
        }
    }
}

TEST_F(HeapArenaTest, BlocksAreAlignedDisjointAndInsideTheRegion) {
    std::vector<std::pair<uint8_t*, uint16_t>> blocks;
    // Sizes on both sides of the 8-byte unit, plus 0, which must still yield a block of its own.
    const uint16_t sizes[] = {1, 7, 8, 9, 100, 513, 0, 2000};
    for (uint16_t size : sizes) {
        auto* p = static_cast<uint8_t*>(heap_arena_alloc(arena, size));
        ASSERT_NE(p, nullptr) << size;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % HEAP_ARENA_UNIT, 0u) << size;
        EXPECT_GE(p, region);
        EXPECT_LE(p + size, region + HEAP_16K);
        // A zero-byte block is counted as one byte, so that sharing its address with the next
        // block shows up as an overlap.
        blocks.emplace_back(p, std::max<uint16_t>(size, 1));
    }
    // Once sorted by address, comparing neighbours is enough to prove that no two blocks overlap.
    std::sort(blocks.begin(), blocks.end());
    for (size_t i = 1; i < blocks.size(); ++i) {
        EXPECT_LE(blocks[i - 1].first + blocks[i - 1].second, blocks[i].first) << "blocks overlap";
    }
}

TEST_F(HeapArenaTest, OnlyTheTopBlockComesBack) {
    void* a = heap_arena_alloc(arena, 1000);
    void* b = heap_arena_alloc(arena, 1000);
    // Takes exactly what is left: a and b use 1008 bytes apiece with their headers, leaving 14368,
    // or 14360 after c's own header. The heap is then full to the last byte.
    void* c = heap_arena_alloc(arena, heap_arena_largest_request(arena));
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(heap_arena_free_bytes(arena), 0);
    EXPECT_FALSE(heap_arena_free(arena, b)) << "c above b is still in use";
    EXPECT_EQ(heap_arena_free_bytes(arena), 0);
    EXPECT_EQ(heap_arena_alloc(arena, 1), nullptr);
    EXPECT_TRUE(heap_arena_free(arena, c));
    EXPECT_EQ(heap_arena_largest_request(arena), WHOLE_16K - 2016) << "c comes back, b stays";
    EXPECT_TRUE(heap_arena_free(arena, b));
    EXPECT_EQ(heap_arena_largest_request(arena), WHOLE_16K - 1008);
    // The same address shows that the top moved back to where b began, not merely that the byte
    // count is right.
    EXPECT_EQ(heap_arena_alloc(arena, 1000), b);
}

TEST_F(HeapArenaTest, TopBlockComesBackAtOnce) {
    // The search's two sector buffers, freed in reverse order, as often as
    // the program checks drives.
    for (int drive = 0; drive < 300; ++drive) {
        void* probe = heap_arena_alloc(arena, 4096);
        void* pattern = heap_arena_alloc(arena, 4096);
        ASSERT_TRUE(probe && pattern) << "drive " << drive;
        ASSERT_TRUE(heap_arena_free(arena, pattern));
        // With the first buffer still held, 4096 + 8 = 4104 bytes are in use, so 12272 can be
        // requested.
        EXPECT_EQ(heap_arena_largest_request(arena), WHOLE_16K - 4104);
        ASSERT_TRUE(heap_arena_free(arena, probe));
        ASSERT_EQ(heap_arena_largest_request(arena), WHOLE_16K) << "drive " << drive;
    }
}

TEST_F(HeapArenaTest, FreesOutOfOrderAreRefusedAndTheReverseOrderGivesBackTheWholeHeap) {
    // Three blocks freed in every order: a free is taken only while its
    // block is the topmost one still in use.
    const struct {
        // Block indexes in the order they are freed; taken[k] answers for the k-th free, not for
        // block k. With 1, 2, 0 the free of 1 is refused because 2 lies above it, 2 is taken, and
        // 0 is refused because 1 is still in use: a refused free is not remembered and carried out
        // later.
        int order[3];
        bool taken[3];
    } cases[] = {
        {{0, 1, 2}, {false, false, true}}, {{0, 2, 1}, {false, true, true}}, {{1, 0, 2}, {false, false, true}},
        {{1, 2, 0}, {false, true, false}}, {{2, 0, 1}, {true, false, true}}, {{2, 1, 0}, {true, true, true}},
    };
    for (const auto& c : cases) {
        heap_arena_init(arena, region, HEAP_16K);
        void* blocks[3];
        for (void*& p : blocks) {
            p = heap_arena_alloc(arena, 4096);
            ASSERT_NE(p, nullptr);
        }
        bool in_use[3] = {true, true, true};
        for (int k = 0; k < 3; ++k) {
            const int i = c.order[k];
            const uint16_t before = heap_arena_free_bytes(arena);
            EXPECT_EQ(heap_arena_free(arena, blocks[i]), c.taken[k]) << "order " << c.order[0] << c.order[1]
                                                                      << c.order[2] << ", block " << i;
            if (c.taken[k]) {
                in_use[i] = false;
            } else {
                EXPECT_EQ(heap_arena_free_bytes(arena), before) << "a refused free changes nothing";
            }
        }
        // Releases what the refused frees left behind, from the highest block down, so that the
        // block being freed is the topmost one at that moment.
        for (int i = 2; i >= 0; --i) {
            if (in_use[i]) {
                EXPECT_TRUE(heap_arena_free(arena, blocks[i]));
            }
        }
        EXPECT_EQ(heap_arena_largest_request(arena), WHOLE_16K);
        // Getting the whole heap at the first block's address shows that the top is back at the
        // very start.
        EXPECT_EQ(heap_arena_alloc(arena, WHOLE_16K), blocks[0]);
    }
}

TEST_F(HeapArenaTest, RefusedFreesChangeNothing) {
    auto* a = static_cast<uint8_t*>(heap_arena_alloc(arena, 64));
    auto* b = static_cast<uint8_t*>(heap_arena_alloc(arena, 64));
    ASSERT_TRUE(a && b);
    // Gives the b + 16 case known zeros in front of it. That pointer is aligned and inside the
    // region, so neither of those checks can be what refuses it.
    std::memset(b, 0, 64);
    uint8_t outside = 0;
    // The pointers differ in what rules them out. a + 8 sits on a unit boundary and a + 3 does
    // not; the two just outside the region are aligned, so the range has to be checked too. The
    // one below goes through uintptr_t because pointer arithmetic before the start of an array is
    // undefined.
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
    EXPECT_FALSE(heap_arena_free(arena, a)) << "b still lies above a";
    EXPECT_EQ(heap_arena_free_bytes(arena), before);
    EXPECT_TRUE(heap_arena_free(arena, b));
    // b is still an aligned address inside the region, so the refusal has to come from the arena
    // knowing that no block is in use there.
    EXPECT_FALSE(heap_arena_free(arena, b)) << "second free of the top block";
    EXPECT_TRUE(heap_arena_free(arena, a));
    EXPECT_FALSE(heap_arena_free(arena, a)) << "second free of the last block";
    EXPECT_EQ(heap_arena_free_bytes(arena), HEAP_16K);
    // Both come back once, in their old places.
    EXPECT_EQ(heap_arena_alloc(arena, 64), a);
    EXPECT_EQ(heap_arena_alloc(arena, 64), b);
}

TEST(HeapArenaRegion, StartAndEndAreRoundedAndSizeCappedAt64Kib) {
    alignas(16) static uint8_t big[70000];
    struct Case {
        const char* what;
        size_t offset;
        size_t size;
        // Zero means that not even a one-byte block fits. For the start 3 bytes off, 5 bytes are
        // skipped, the remaining 16379 round down to 16376, and the header leaves 16368.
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
        // Asking for exactly the reported largest size shows that the figure can really be had;
        // where it is 0, a one-byte request has to fail.
        void* p = heap_arena_alloc(arena, c.largest == 0 ? 1 : c.largest);
        EXPECT_EQ(p != nullptr, c.largest != 0) << c.what;
        if (p != nullptr) {
            EXPECT_GE(static_cast<uint8_t*>(p), big + c.offset);
            EXPECT_LE(static_cast<uint8_t*>(p) + c.largest, big + c.offset + c.size) << c.what;
        }
    }
    HeapArena none;
    // A null region gives an empty heap whatever size is passed with it.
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
    // The first block uses 65008 bytes; this one rounds to 504 and uses 512, ending at 65520 of
    // 65528. The 8 bytes left hold a header and no data, which is why the request for 8 below
    // fails.
    auto* high = static_cast<uint8_t*>(heap_arena_alloc(arena, 500));
    ASSERT_TRUE(low && high);
    EXPECT_LE(high + 500, big + 65528);
    EXPECT_EQ(heap_arena_alloc(arena, 8), nullptr);
    // Fills the block to its last requested byte; the frees that follow would go wrong if that
    // touched the arena's own records.
    std::memset(high, 0xEE, 500);
    EXPECT_TRUE(heap_arena_free(arena, high));
    EXPECT_TRUE(heap_arena_free(arena, low));
    EXPECT_EQ(heap_arena_largest_request(arena), 65528 - 8);
}

TEST_F(HeapArenaTest, RandomRunKeepsEveryLiveBlockIntact) {
    struct Live {
        uint8_t* p;
        uint16_t size;
        uint8_t fill;
    };
    // Kept in allocation order, so back() is the topmost block. The expected result of a free
    // rests on this.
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
        // About two steps in three allocate, so the heap tends to fill up and refusals do occur.
        bool allocate = live.empty() || rng() % 3 != 0;
        if (allocate) {
            uint16_t size = static_cast<uint16_t>(rng() % (rng() % 4 == 0 ? 6000 : 300));
            auto* p = static_cast<uint8_t*>(heap_arena_alloc(arena, size));
            if (p == nullptr) {
                ++refused;
                // Refused only when the room above the top cannot hold it.
                ASSERT_LT(heap_arena_largest_request(arena), std::max<uint16_t>(size, 1)) << "step " << step;
                continue;
            }
            ASSERT_GE(p, region);
            ASSERT_LE(p + size, region + HEAP_16K);
            Live b{p, size, static_cast<uint8_t>(rng())};
            // The pattern covers the whole requested size and starts from a random value, so a
            // write by a neighbour or by the arena is likely to show up in intact().
            for (uint16_t i = 0; i < size; ++i) p[i] = static_cast<uint8_t>(b.fill + i);
            live.push_back(b);
        } else {
            // Mostly the top block; otherwise any, which must be refused
            // unless it is the top one.
            const size_t k = rng() % 2 == 0 ? live.size() - 1 : rng() % live.size();
            // Worked out from k, because the random pick can hit the top block as well.
            const bool top = k == live.size() - 1;
            // Checked before the free, while the block's contents must still hold. Blocks not
            // picked here are checked in the final loop.
            ASSERT_TRUE(intact(live[k])) << "block overwritten before step " << step;
            const uint16_t before = heap_arena_free_bytes(arena);
            ASSERT_EQ(heap_arena_free(arena, live[k].p), top) << "step " << step;
            if (top) {
                live.pop_back();
            } else {
                ASSERT_EQ(heap_arena_free_bytes(arena), before) << "step " << step;
            }
        }
    }
    // Without a refusal the check in that branch would not have run at all.
    EXPECT_GT(refused, 0) << "the run should have filled the heap at times";
    while (!live.empty()) {
        EXPECT_TRUE(intact(live.back()));
        EXPECT_TRUE(heap_arena_free(arena, live.back().p));
        live.pop_back();
    }
    EXPECT_EQ(heap_arena_largest_request(arena), WHOLE_16K);
}

// The calls without an arena argument share one program-wide heap. It keeps pointing at the last
// region given, so both arrays are static and outlive the test.
TEST(ProgramHeap, InitStartsOverWithTheGivenRegion) {
    alignas(16) static uint8_t first[4096];
    alignas(16) static uint8_t second[2048];
    heap_arena_init(first, sizeof(first));
    auto* a = static_cast<uint8_t*>(heap_arena_alloc(4000));
    ASSERT_NE(a, nullptr);
    EXPECT_GE(a, first);
    EXPECT_LT(a, first + sizeof(first));
    // 4008 of the 4096 bytes are taken, so a second block of this size cannot fit.
    EXPECT_EQ(heap_arena_alloc(4000), nullptr);
    heap_arena_free(a);
    // Freeing null has to be harmless: the allocation after it must still succeed.
    heap_arena_free(nullptr);
    EXPECT_NE(heap_arena_alloc(4000), nullptr) << "the freed block is there again";

    // Done while a block from the first region is still in use; init forgets it instead of
    // requiring it to be freed.
    heap_arena_init(second, sizeof(second));
    auto* b = static_cast<uint8_t*>(heap_arena_alloc(2000));
    ASSERT_NE(b, nullptr);
    EXPECT_GE(b, second);
    // 2008 of 2048 bytes are in use. A refusal here also shows that no room from the larger first
    // region is still being counted.
    EXPECT_EQ(heap_arena_alloc(2000), nullptr);
    heap_arena_free(b);
}

}  // namespace

// Rendering of register values, counts, pointers and bit patterns.
#include "common/render.h"

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "common/text_output.h"
#include "platform/host/host_machine.h"
#include "testbed/simulated_pc.h"

namespace {

// Built from the stored length rather than up to a terminator, so a wrong length fails the
// comparison as surely as a wrong character.
std::string str(const Text& t) { return std::string(t.chars, t.length); }

// Value is spelled out by each test, so list initialization rejects a constant that does not fit
// the type: 0x10000 in a uint16_t table does not compile.
template <typename Value>
struct RenderCase {
    Value value;
    const char* expected;
};

TEST(HexRender, FourDigitsWithLeadingZeros) {
    const RenderCase<uint16_t> cases[] = {
        {0x0000, "0000"}, {0x000A, "000A"}, {0x00F0, "00F0"}, {0x1234, "1234"},
        {0xABCD, "ABCD"}, {0x8000, "8000"}, {0xFFFF, "FFFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(str(hex4(c.value)), c.expected) << c.value;
}

TEST(HexRender, TwoDigitsHighNibbleFirst) {
    const RenderCase<uint8_t> cases[] = {
        {0x00, "00"}, {0x05, "05"}, {0x0A, "0A"}, {0x10, "10"}, {0x9F, "9F"}, {0xFF, "FF"},
    };
    // The cast makes a failure print a number; a uint8_t would be streamed as a character.
    for (const auto& c : cases) EXPECT_EQ(str(hex2(c.value)), c.expected) << int(c.value);
}

TEST(DecimalRender, SignedWithoutPadding) {
    // INT32_MIN is the edge case: its magnitude, 2147483648, does not fit in int32_t, so negating
    // the value as a signed number before taking its digits would overflow.
    const RenderCase<int32_t> cases[] = {
        {0, "0"},
        {7, "7"},
        {-1, "-1"},
        {10, "10"},
        {-10, "-10"},
        {2147483647, "2147483647"},
        {-2147483647, "-2147483647"},
        {INT32_MIN, "-2147483648"},
    };
    for (const auto& c : cases) EXPECT_EQ(str(dec_text(c.value)), c.expected) << c.value;
}

TEST(DecimalRender, UnsignedReadingOfThe32Bits) {
    const RenderCase<uint32_t> cases[] = {
        {0, "0"},
        {128, "128"},
        {1000000000u, "1000000000"},
        {0x7FFFFFFFu, "2147483647"},
        {0x80000000u, "2147483648"},
        {0xFFFFFFFFu, "4294967295"},
    };
    for (const auto& c : cases) EXPECT_EQ(str(udec_text(c.value)), c.expected) << c.value;
}

TEST(DecimalRender, SignedArgumentIsReadAsItsBitPattern) {
    // The conversion to uint32_t is modulo 2^32, so -1 becomes 4294967296 - 1 = 4294967295.
    EXPECT_EQ(str(udec_text(static_cast<uint32_t>(int32_t{-1}))), "4294967295");
    EXPECT_EQ(str(udec_text(static_cast<uint32_t>(INT32_MIN))), "2147483648");
}

TEST(PointerRender, SegmentColonOffset) {
    const struct {
        FarPtr pointer;
        const char* expected;
    } cases[] = {
        {make_far(0x1234, 0x0008), "1234:0008"},
        {make_far(0x0000, 0x0000), "0000:0000"},
        {make_far(0xF000, 0xE401), "F000:E401"},
        {make_far(0xFFFF, 0xFFFF), "FFFF:FFFF"},
    };
    for (const auto& c : cases) EXPECT_EQ(str(ptr_text(c.pointer)), c.expected);
}

TEST(BinaryRender, SixteenBitsMostSignificantFirst) {
    // 0xA5C3 has four different nibbles, 1010 0101 1100 0011, so nibbles swapped or bits reversed
    // would show.
    const RenderCase<uint16_t> cases[] = {
        {0x0000, "0000000000000000"},
        {0x8001, "1000000000000001"},
        {0x0002, "0000000000000010"},
        {0xA5C3, "1010010111000011"},
        {0xFFFF, "1111111111111111"},
    };
    for (const auto& c : cases) EXPECT_EQ(str(bin16(c.value)), c.expected) << c.value;
}

TEST(BinaryRender, EightBitsMostSignificantFirst) {
    const RenderCase<uint8_t> cases[] = {
        {0x00, "00000000"}, {0x05, "00000101"}, {0x80, "10000000"}, {0xFF, "11111111"},
    };
    for (const auto& c : cases) EXPECT_EQ(str(bin8(c.value)), c.expected) << int(c.value);
}

TEST(CStringRender, CopiesUpToTheNul) {
    // The 'C' after the first NUL must not appear in the result. A null pointer gives the same
    // empty text as an empty string.
    const char inner_nul[] = {'A', 'B', '\0', 'C', '\0'};
    const RenderCase<const char*> cases[] = {
        {"", ""},
        {"Yes", "Yes"},
        {"Fifteen chars..", "Fifteen chars.."},
        {inner_nul, "AB"},
        {nullptr, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(str(cstr_text(c.value)), c.expected);
}

TEST(CStringRender, LongStringStopsAtTextCapacity) {
    // The 300 characters have to exceed TEXT_CAPACITY, or nothing is cut off and the test loses
    // its point.
    const std::string long_text(300, 'x');
    const Text t = cstr_text(long_text.c_str());
    EXPECT_EQ(t.length, TEXT_CAPACITY);
    EXPECT_EQ(str(t), std::string(TEXT_CAPACITY, 'x'));
}

// The writers that put numbers straight into the output print exactly what
// the Text renderings hold, whatever the digit count, and across the
// output buffer's 128-byte boundary (the output is a file, so it fills).
TEST(DirectNumbers, PrintWhatTheTextRenderingsHold) {
    // Static storage lets the lambda below, which captures nothing, read the array.
    static const uint32_t values[] = {0,      1,      9,      10,         0x0A,       0x7F,       0xFF,
                                      0x100,  0x1234, 0x8000, 0xABCD,     0xFFFF,     0x10000,    99999,
                                      123456, 65536,  1u << 31, 4294967295u, 0x0F0F0F0F, 1000000000};
    testbed::SimulatedPc pc(nlohmann::json::parse(R"({"dos": {"stdout": "file"}})"));
    host::run_program(pc, [] {
        output_open();
        for (uint32_t v : values) {
            // The hex and binary fields show only the low 16 bits, while out_udec gets all 32:
            // 65536 prints as 0000 in hex and 65536 in decimal.
            const uint16_t word = static_cast<uint16_t>(v);
            for (uint8_t digits = 1; digits <= 4; ++digits) {
                // The mask keeps just the digits asked for: with 0xABCD and 2 digits it is 0xFF,
                // and out_hex receives 0xCD.
                out_hex(static_cast<uint16_t>(word & ((1u << (4 * digits)) - 1)), digits);
                out_str("|");
            }
            out_bin(word, 16);
            out_str("|");
            out_bin(static_cast<uint8_t>(v), 8);
            out_str("|");
            out_bin(static_cast<uint16_t>(word & 7), 3);
            out_str("|");
            out_udec(v);
            out_newline();
        }
        // The lambda calls no flush itself; the comparison below relies on the partly filled last
        // buffer having been written by the time run_program returns.
        end_program(0);
    });
    // The expected bytes come from the Text functions, which the tests above check against
    // literals. Fields must follow the order of the lambda's calls.
    std::string expected;
    for (uint32_t v : values) {
        const uint16_t word = static_cast<uint16_t>(v);
        const std::string h = str(hex4(word));
        // Takes the last characters of the four-digit form: 0xABCD gives D|CD|BCD|ABCD|.
        for (size_t digits = 1; digits <= 4; ++digits) expected += h.substr(4 - digits) + "|";
        // From position 13 the last three of the 16 bits remain, matching the value masked with 7:
        // 101 for 0xABCD.
        expected += str(bin16(word)) + "|" + str(bin8(static_cast<uint8_t>(v))) + "|" + str(bin16(word)).substr(13) +
                    "|" + str(udec_text(v)) + "\r\n";
    }
    EXPECT_EQ(pc.stdout_bytes(), expected);
    // Guards the table itself: with too few values the output would no longer run past two full
    // buffers, and the boundary would go untested.
    EXPECT_GT(expected.size(), 2u * OUTPUT_BUFFER_SIZE);
}

}  // namespace

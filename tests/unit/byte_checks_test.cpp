// Checksums, the filled-block test, bit fields with their names and
// trimmed fixed-width fields.
#include "common/byte_checks.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/host/host_machine.h"
#include "testbed/simulated_pc.h"

namespace {

// Builds the string from the length, not from a terminator, so a NUL inside the text survives and
// a wrong length fails the comparison.
std::string str(const Text& t) { return std::string(t.chars, t.length); }

std::vector<uint8_t> repeated(size_t count, uint8_t byte) { return std::vector<uint8_t>(count, byte); }

// Gives zeros + 1 bytes: zeros_then(511, 0x01) is a 512-byte block whose last byte alone differs,
// so a scan that stops one byte early misses it.
std::vector<uint8_t> zeros_then(size_t zeros, uint8_t last) {
    std::vector<uint8_t> block(zeros, 0x00);
    block.push_back(last);
    return block;
}

TEST(Checksum8, SumsModulo256) {
    const struct {
        std::vector<uint8_t> block;
        uint8_t expected;
    } cases[] = {
        {{}, 0x00},
        {{0x01, 0xFF}, 0x00},
        {{0x80, 0x80, 0x01}, 0x01},
        {{0x12}, 0x12},
        {repeated(256, 0xFF), 0x00},
        {repeated(257, 0xFF), 0xFF},
        {repeated(512, 0x01), 0x00},
        {repeated(513, 0x01), 0x01},
    };
    // An empty vector may hand over a null pointer, so size 0 must give 0 without a read. For 257
    // bytes of FFh the full sum is FFFFh, which leaves FFh; for 513 bytes of 01h it is 201h, which
    // leaves 01h.
    for (const auto& c : cases) {
        EXPECT_EQ(checksum8(c.block.data(), static_cast<uint16_t>(c.block.size())), c.expected)
            << "size " << c.block.size();
    }
}

TEST(Checksum8, TranslatedTableWithChecksumByteGivesZero) {
    // A fixed-disk parameter table in translated form: signature A0h in
    // byte 3 and a last byte chosen so that the 16 bytes sum to 0.
    uint8_t table[16] = {0xFF, 0x03, 0x10, 0xA0, 0x00, 0x00, 0x00, 0x00,
                         0x00, 0xC8, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x00};
    // The first 15 bytes sum to 2B9h, so checksum8 gives B9h and the last byte becomes 47h. The
    // cast also covers a sum of 0, where 100h has to become 00h.
    table[15] = static_cast<uint8_t>(0x100 - checksum8(table, 15));
    EXPECT_EQ(checksum8(table, 16), 0x00);
    // FFh becomes FEh, which moves the total from 00h to FFh. Changing one byte always shows,
    // because its difference can't be a multiple of 256.
    table[0] ^= 0x01;
    EXPECT_NE(checksum8(table, 16), 0x00);
}

TEST(Checksum8, ReadsOnlySizeBytes) {
    // The fourth byte is bait: reading it as well would give 86h instead of 06h.
    const uint8_t block[] = {0x01, 0x02, 0x03, 0x80};
    EXPECT_EQ(checksum8(block, 3), 0x06);
    EXPECT_EQ(checksum8(block + 1, 0), 0x00);
}

// checksum8_far runs as a program on the simulated PC: the table is read
// in place through the machine seam.
struct FarChecksumRun {
    FarPtr block;
    uint16_t size;
    uint8_t result;
};
// The entry function takes no arguments, so the test passes the input and fetches the result
// through this global.
FarChecksumRun far_run;

void far_checksum_entry() { far_run.result = checksum8_far(far_run.block, far_run.size); }

TEST(Checksum8Far, SumsTheBlockInPlaceWithinItsSegment) {
    // The 16 bytes sum to 300h, so the low byte is 00h; without the closing 8Fh the sum is 271h,
    // hence the 71h expected for 15 bytes.
    const uint8_t table[16] = {0x32, 0x02, 0x10, 0xA0, 0x3F, 0x00, 0x00, 0x00,
                               0x00, 0xF0, 0x0F, 0x10, 0x00, 0x00, 0x3F, 0x8F};
    const struct {
        const char* name;
        FarPtr at;
        std::vector<uint8_t> bytes;
        uint16_t size;
        uint8_t expected;
    } cases[] = {
        {"translated table", make_far(0xF000, 0xE401), std::vector<uint8_t>(table, table + 16), 16, 0x00},
        {"table without its checksum byte", make_far(0xF000, 0xE401), std::vector<uint8_t>(table, table + 16), 15,
         0x71},
        {"empty", make_far(0xF000, 0xE401), {0x55}, 0, 0x00},
        {"01h FFh", make_far(0x9FC0, 0x003D), {0x01, 0xFF}, 2, 0x00},
        {"80h 80h 01h", make_far(0x0040, 0x0075), {0x80, 0x80, 0x01}, 3, 0x01},
        // Offsets FFFEh, FFFFh, 0000h, 0001h of segment F000h: the last two
        // bytes come from F000:0000, not from linear 100000h.
        {"offset wraps", make_far(0xF000, 0xFFFE), {0x10, 0x20, 0x30, 0x40}, 4, 0xA0},
    };
    for (const auto& c : cases) {
        // A new machine for each case, so that no bytes written for an earlier case can be summed
        // by a later one.
        testbed::SimulatedPc pc(nlohmann::json::object());
        // What a read that ran on past the segment would find instead.
        pc.write8(0x100000, 0x77);
        pc.write8(0x100001, 0x77);
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            // The cast wraps the offset as the processor does: from F000:FFFE the third byte goes
            // to F000:0000. The sum is then 10h + 20h + 30h + 40h = A0h, while a read running on
            // linearly would meet the two 77h bytes and give 1Eh.
            pc.write8(testbed::linear_address(c.at.segment, static_cast<uint16_t>(c.at.offset + i)), c.bytes[i]);
        }
        // No case expects EEh, so a result that was never stored can't pass.
        far_run = FarChecksumRun{c.at, c.size, 0xEE};
        // Fatal on failure, since the result means nothing unless the program ran to its normal
        // end.
        ASSERT_EQ(host::run_program(pc, far_checksum_entry), 0) << c.name;
        EXPECT_EQ(far_run.result, c.expected) << c.name;
    }
}

// The two conditions may be met by different bytes or by one. In 00h FFh each byte meets one of
// them; a single 41h meets both. A block of only 00h or only FFh lacks one, and an empty block
// lacks both.
TEST(FilledBlock, TrueOnlyWithAByteOtherThan00hAndOneOtherThanFFh) {
    const struct {
        const char* name;
        std::vector<uint8_t> block;
        bool expected;
    } cases[] = {
        {"512 x 00h", repeated(512, 0x00), false},
        {"512 x FFh", repeated(512, 0xFF), false},
        {"empty", {}, false},
        {"00h FFh", {0x00, 0xFF}, true},
        {"FFh 00h", {0xFF, 0x00}, true},
        {"single 41h", {0x41}, true},
        {"single 00h", {0x00}, false},
        {"single FFh", {0xFF}, false},
        {"511 x 00h then 01h", zeros_then(511, 0x01), true},
        {"511 x 00h then FFh", zeros_then(511, 0xFF), true},
        {"01h then 511 x 00h", [] {
             auto b = repeated(512, 0x00);
             b[0] = 0x01;
             return b;
         }(),
         true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_filled_block(c.block.data(), static_cast<int16_t>(c.block.size())), c.expected) << c.name;
    }
}

// The size is signed. Taken as unsigned, -1 would be 65535 and the scan would run past the two
// bytes here; their values would give true, so false shows that the size was rejected first.
TEST(FilledBlock, SizeZeroOrNegativeIsFalse) {
    const uint8_t data[] = {0x41, 0x42};
    EXPECT_FALSE(is_filled_block(data, 0));
    EXPECT_FALSE(is_filled_block(data, -1));
    EXPECT_FALSE(is_filled_block(data, INT16_MIN));
}

// The cases fix the rules at the edges. A width of zero or less gives 0, and a width reaching past
// bit 31 is cut there. The first bit counts modulo 32: 41 acts as 9, so 600h with width 2 gives 3,
// and -1 acts as 31. Width 32 has to work too, where a mask made by shifting a 32-bit one by 32
// would be undefined.
TEST(BitField, ExtractsTheField) {
    const struct {
        uint32_t value;
        int32_t first_bit;
        int32_t width;
        uint32_t expected;
    } cases[] = {
        {0x00000010, 4, 1, 1},
        {0xFFFFFFEF, 4, 1, 0},
        {0x00000600, 9, 2, 3},
        {0x00000400, 9, 2, 2},
        {0xFFFFFFFF, 0, 0, 0},
        {0xFFFFFFFF, 3, -5, 0},
        {0x12345678, 0, 32, 0x12345678},
        {0x12345678, 4, 40, 0x01234567},
        {0x12345678, 8, 31, 0x00123456},
        {0xFFFFFFFF, 0, 31, 0x7FFFFFFF},
        {0x80000000, 31, 1, 1},
        {0x80000000, 31, 32, 1},
        {0x00000001, 32, 1, 1},
        {0x00000600, 41, 2, 3},
        {0x80000000, -1, 1, 1},
        {0xABCD0000, 16, 16, 0xABCD},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bit_field(c.value, c.first_bit, c.width), c.expected)
            << std::hex << c.value << std::dec << " first " << c.first_bit << " width " << c.width;
    }
}

TEST(BitFieldName, NamesTheFieldValue) {
    // A two-bit field can hold 0 to 3, so the table needs all four entries.
    const char* const chs_names[4] = {"Bit-shift", "LBA-assisted", "Reserved", "Vendor"};
    const struct {
        uint32_t value;
        int32_t first_bit;
        int32_t width;
        NameTable names;
        const char* expected;
    } cases[] = {
        {0x0000, 3, 2, chs_names, "Bit-shift"},
        {0x0008, 3, 2, chs_names, "LBA-assisted"},
        {0x0010, 3, 2, chs_names, "Reserved"},
        {0x0018, 3, 2, chs_names, "Vendor"},
        {0xFFE7, 3, 2, chs_names, "Bit-shift"},
        {0x0001, 0, 1, no_yes_names, "Yes"},
        {0x0000, 0, 1, no_yes_names, "No"},
        {0x0000, 0, 1, nullptr, ""},
        {0x0001, 0, 1, nullptr, ""},
        {0xFFFFFFFF, 0, 32, nullptr, ""},
    };
    // The field value is the index into the table: 18h from bit 3, two wide, is 3, "Vendor". FFE7h
    // has just those two bits clear and picks entry 0, so the neighbours must be masked off.
    // Without a table the text is empty whatever the value.
    for (const auto& c : cases) {
        EXPECT_EQ(str(bit_field_name(c.value, c.first_bit, c.width, c.names)), c.expected)
            << std::hex << c.value;
    }
}

// BFh has every bit of the byte set except bit 6, so a "No" there shows that the neighbours don't
// count. Bit 32 wraps to bit 0, as in bit_field.
TEST(YesNoBit, NamesOneBit) {
    const struct {
        uint32_t value;
        int32_t bit;
        const char* expected;
    } cases[] = {
        {0x40, 6, "Yes"},
        {0x00, 0, "No"},
        {0xBF, 6, "No"},
        {0x80000000, 31, "Yes"},
        {0x00000001, 32, "Yes"},
    };
    for (const auto& c : cases) EXPECT_EQ(str(yes_no_bit(c.value, c.bit)), c.expected) << c.value;
}

TEST(TrimField, DropsNulTabAndSpaceAtBothEnds) {
    const struct {
        std::string field;
        const char* expected_chars;
        size_t expected_length;
    } cases[] = {
        {"    ", "", 0},
        {std::string(" ATA  \0\0", 8), "ATA", 3},
        {std::string("A\0B", 3), "A\0B", 3},
        {"PCI ", "PCI", 3},
        {"\tST3500418AS\t", "ST3500418AS", 11},
        {std::string("\0\0 \tWD \t\0", 9), "WD", 2},
        {"  two  words  ", "two  words", 10},
        {std::string(40, ' '), "", 0},
        {std::string(8, '\0'), "", 0},
        {"X", "X", 1},
    };
    for (const auto& c : cases) {
        // The width is passed in one byte, so a field can have at most 255. The expected text is
        // built with its length because one case keeps a NUL between two letters.
        EXPECT_EQ(str(trim_field(c.field.data(), static_cast<uint8_t>(c.field.size()))),
                  std::string(c.expected_chars, c.expected_length));
    }
}

TEST(TrimField, TakesExactlyNBytes) {
    // The width decides where the field ends, not a terminator: 4 bytes are "AB" and two spaces,
    // and 3 bytes from offset 2 are two spaces and "C".
    const char field[] = "AB  CD";
    EXPECT_EQ(str(trim_field(field, 0)), "");
    EXPECT_EQ(str(trim_field(field, 2)), "AB");
    EXPECT_EQ(str(trim_field(field, 4)), "AB");
    EXPECT_EQ(str(trim_field(field + 2, 3)), "C");
}

TEST(TrimField, FullWidthFieldOf255Bytes) {
    // Padding over both ends, up to the last of the 255 bytes.
    std::string field = std::string(64, ' ') + std::string(TEXT_CAPACITY, 'x') + std::string(64, '\t');
    // Index 254 is the last byte, so trimming has to start at the very end of the widest field.
    // The size check below also ties TEXT_CAPACITY to 127, as 64 + 127 + 64 = 255.
    field[254] = '\0';
    ASSERT_EQ(field.size(), 255u);
    EXPECT_EQ(str(trim_field(field.data(), 255)), std::string(TEXT_CAPACITY, 'x'));
    // A field longer than a Text keeps its first TEXT_CAPACITY characters.
    std::string full(255, 'x');
    full[0] = ' ';
    // The marker shows the order of the steps: the leading space goes first and the cut to
    // TEXT_CAPACITY comes after. Cutting first would leave the result one character short.
    full[1] = 'y';
    full[254] = '\0';
    EXPECT_EQ(str(trim_field(full.data(), 255)), "y" + std::string(TEXT_CAPACITY - 1, 'x'));
}

}  // namespace

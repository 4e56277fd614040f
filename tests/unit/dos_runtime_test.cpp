// The DOS runtime and the EXE files themselves:
// - 64-bit division, block moves and bit counts of platform/dos/runtime.h
//   against the host's native operators;
// - the MZ header of every EXE the DOS build made;
// - the start-up's processor check, run in Unicorn with the FLAGS
//   behaviour of an 8086 and of an 80286 imitated.
#include "platform/dos/runtime.h"

#include "platform/disk_write_guard.h"

#include <gtest/gtest.h>
#include <unicorn/unicorn.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace dos_runtime;
using namespace byte_blocks;

constexpr uint64_t U64_MAX = std::numeric_limits<uint64_t>::max();
constexpr int64_t I64_MIN = std::numeric_limits<int64_t>::min();
constexpr int64_t I64_MAX = std::numeric_limits<int64_t>::max();
// The 32-bit and 63-bit boundaries, where a division built from narrower steps changes its path or
// its carries.
constexpr uint64_t P32 = 1ull << 32;
constexpr uint64_t P63 = 1ull << 63;

// Compares one division with the host's operators, so d must not be 0. The remainder starts at a
// marker value so that a missing store is likely to show, and the second call covers callers that
// pass no place for it.
void expect_unsigned(uint64_t n, uint64_t d) {
    uint64_t r = 0xBAD;
    EXPECT_EQ(unsigned_divmod64(n, d, &r), n / d) << n << " / " << d;
    EXPECT_EQ(r, n % d) << n << " % " << d;
    EXPECT_EQ(unsigned_divmod64(n, d, nullptr), n / d) << n << " / " << d << " without remainder";
}

// As expect_unsigned, for signed operands: the quotient truncates toward zero and the remainder
// takes the dividend's sign, so -7 / 2 gives -3 and -1. The caller must leave out d = 0 and
// I64_MIN / -1.
void expect_signed(int64_t n, int64_t d) {
    int64_t r = 0xBAD;
    EXPECT_EQ(signed_divmod64(n, d, &r), n / d) << n << " / " << d;
    EXPECT_EQ(r, n % d) << n << " % " << d;
    EXPECT_EQ(signed_divmod64(n, d, nullptr), n / d) << n << " / " << d << " without remainder";
}

TEST(DosRuntimeDivision, UnsignedEdgeCases) {
    // Dividends and divisors at the edges of every branch: both below 2^32,
    // divisor below 2^16, divisor from 2^16 up.
    const uint64_t values[] = {0,          1,          2,          3,          10,           0xFFFF,
                               0x10000,    0x10001,    P32 - 1,    P32,        P32 + 1,      0x1FFFFFFFFull,
                               P32 * 3,    P63 - 1,    P63,        P63 + 1,    U64_MAX - 1,  U64_MAX,
                               1000000007, 0x123456789ABCDEF0ull,   0xFFFFFFFF00000000ull, 0x8000000080000000ull};
    // Each value is divided by each non-zero one, itself included, so the pairs cover equal
    // operands, a divisor above the dividend and quotients that need more than 32 bits.
    for (uint64_t n : values) {
        for (uint64_t d : values) {
            if (d != 0) expect_unsigned(n, d);
        }
    }
}

TEST(DosRuntimeDivision, SignedEdgeCasesTruncateTowardZero) {
    const int64_t values[] = {0,       1,        -1,         2,          -2,          7,          -7,
                              0xFFFF,  -0x10000, INT32_MAX,  INT32_MIN,  int64_t(P32), -int64_t(P32),
                              I64_MAX, I64_MIN,  I64_MIN + 1, I64_MAX - 1, -1000000007, 0x123456789ABCDEFll};
    for (int64_t n : values) {
        for (int64_t d : values) {
            // The quotient of I64_MIN and -1 would be 2^63, one more than I64_MAX, so the host has
            // no answer to compare with.
            if (d == 0 || (n == I64_MIN && d == -1)) continue;  // undefined in C++
            expect_signed(n, d);
        }
    }
}

TEST(DosRuntimeDivision, RandomPairsOfEveryWidth) {
    // Operands of random bit widths, so that each branch of the division
    // sees many shapes of dividend and divisor.
    std::mt19937_64 rng(20240601);
    for (int i = 0; i < 200000; ++i) {
        // A plain 64-bit random number is almost always close to full width. The extra shift by 0
        // to 63 makes small operands as common as large ones.
        uint64_t n = rng() >> (rng() % 64);
        uint64_t d = rng() >> (rng() % 64);
        // A zero divisor is replaced by one from 1 to 256, which keeps the pair in use.
        if (d == 0) d = 1 + (rng() & 0xFF);
        expect_unsigned(n, d);
        int64_t sn = static_cast<int64_t>(n) * ((rng() & 1) ? -1 : 1);
        // The shift clears the top bit so that the value fits a positive int64_t, and the set low
        // bit keeps it from being zero: d = 1 gives 0 | 1 = 1.
        int64_t sd = static_cast<int64_t>(d >> 1 | 1) * ((rng() & 1) ? -1 : 1);
        if (sn == I64_MIN && sd == -1) continue;
        expect_signed(sn, sd);
        // The expectations in the helpers don't end the loop. Without this stop, one broken branch
        // could print a message for a large part of the 200000 pairs.
        if (HasFailure()) {
            FAIL() << "stopped after pair " << i;
        }
    }
}

TEST(DosRuntimeBits, CountsMatchTheCompilersBuiltins) {
    std::mt19937_64 rng(7);
    std::vector<uint64_t> values = {0, 1, 2, 0x80000000u, P32, P63, U64_MAX, 0xF0F0F0F0F0F0F0F0ull};
    // Shifted by random amounts, so that the counts of leading zeros spread over the whole range.
    for (int i = 0; i < 2000; ++i) values.push_back(rng() >> (rng() % 64));
    for (uint64_t v : values) {
        EXPECT_EQ(population_count64(v), __builtin_popcountll(v)) << v;
        // The builtins for leading and trailing zeros are undefined for 0, so that input is kept
        // from them here and checked against fixed values after the loop. The population count is
        // defined for 0 and needs no such guard.
        if (v != 0) {
            EXPECT_EQ(leading_zeros64(v), __builtin_clzll(v)) << v;
            EXPECT_EQ(trailing_zeros64(v), __builtin_ctzll(v)) << v;
        }
        // The low half needs its own zero test: P32 is not zero, but its low 32 bits are.
        uint32_t low = static_cast<uint32_t>(v);
        if (low != 0) {
            EXPECT_EQ(leading_zeros32(low), __builtin_clz(low)) << low;
        }
    }
    // With no bit set, the count is the full width of the operand.
    EXPECT_EQ(leading_zeros32(0), 32);
    EXPECT_EQ(leading_zeros64(0), 64);
    EXPECT_EQ(trailing_zeros64(0), 64);
}

TEST(DosRuntimeMemory, MoveHandlesOverlapBothWays) {
    struct Case {
        size_t to, from, count;
    } cases[] = {
        {2, 0, 5}, {0, 2, 5}, {0, 0, 8}, {1, 0, 9}, {0, 1, 9}, {3, 3, 0}, {0, 9, 1}, {9, 0, 1},
    };
    // The direction matters when the blocks overlap. Moving 5 bytes of "abcde" from 0 to 2 front
    // to back would overwrite "c" before it is read and give "ababa"; moving from 2 to 0 has the
    // opposite need. The list also has equal addresses, a count of 0 and single bytes at both
    // ends.
    for (const auto& c : cases) {
        uint8_t ours[10], want[10];
        // Ten different letters, so that any byte landing in the wrong place changes the
        // comparison.
        for (int i = 0; i < 10; ++i) ours[i] = want[i] = static_cast<uint8_t>('a' + i);
        std::memmove(want + c.to, want + c.from, c.count);
        // The return value is the destination, as with memmove.
        EXPECT_EQ(move_bytes(ours + c.to, ours + c.from, c.count), ours + c.to);
        EXPECT_EQ(std::memcmp(ours, want, 10), 0) << c.to << " <- " << c.from << " x" << c.count;
    }
}

TEST(DosRuntimeMemory, CopyFillAndCompare) {
    uint8_t a[16], b[16];
    EXPECT_EQ(fill_bytes(a, 0x1AB, sizeof(a)), a);
    for (uint8_t x : a) EXPECT_EQ(x, 0xAB) << "the value is taken as a byte";
    EXPECT_EQ(copy_bytes(b, a, sizeof(a)), b);
    EXPECT_EQ(compare_bytes(a, b, sizeof(a)), 0);

    struct Case {
        uint8_t left, right;
        int sign;
    } cases[] = {{0x01, 0x02, -1}, {0x02, 0x01, 1}, {0x80, 0x01, 1}, {0x01, 0x80, -1}, {0xFF, 0x00, 1}, {7, 7, 0}};
    for (const auto& c : cases) {
        // The third bytes differ but lie outside the count of 2, so they must not affect the
        // result; the pair 7, 7 would otherwise not come out equal.
        uint8_t p[3] = {5, c.left, 0}, q[3] = {5, c.right, 9};
        int got = compare_bytes(p, q, 2);
        // Reduced to -1, 0 or 1, because only the sign of the result is checked, not its size.
        // Signed bytes would turn 80h against 01h the wrong way round.
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << int(c.left) << " vs " << int(c.right) << " as unsigned bytes";
    }
    EXPECT_EQ(compare_bytes(a, b, 0), 0);
    copy_bytes(b, a, 0);
    fill_bytes(b, 0, 0);
}

// The string-instruction forms stop exactly at the count and at the first
// difference, wherever it lies in a sector-sized block.
TEST(DosRuntimeMemory, BlockEdgesAndFirstDifference) {
    // Larger than a 512-byte sector, so that there are bytes beyond a count of 512 which the
    // functions must leave alone.
    constexpr size_t SIZE = 600;
    struct Case {
        size_t at;     // where the blocks first differ (SIZE: nowhere)
        size_t count;  // bytes looked at
        int sign;      // compare_bytes's sign; all_bytes_are and same_bytes hold for 0
    } cases[] = {
        {0, SIZE, -1}, {1, SIZE, -1}, {511, 512, -1}, {512, 512, 0}, {SIZE - 1, SIZE, -1}, {SIZE, SIZE, 0},
        {5, 5, 0},     {0, 1, -1},    {0, 0, 0},
    };
    for (const auto& c : cases) {
        // Two spare bytes, as in the buffer further down, where a copy of SIZE bytes from index 1
        // still needs a guard byte at SIZE + 1.
        uint8_t a[SIZE + 2], b[SIZE + 2];
        fill_bytes(a, 0xE7, sizeof a);
        copy_bytes(b, a, sizeof b);
        // F0h is above E7h, so the block a sorts first and the expected sign is -1 whenever this
        // byte lies within the count.
        if (c.at < SIZE) b[c.at] = 0xF0;
        // Left out when the first difference is the last byte itself, since the marker would
        // overwrite it, and when the blocks are meant to be equal.
        if (c.at + 1 < SIZE) {
            a[SIZE - 1] = 0xFF;  // a later difference the other way round must not decide
            b[SIZE - 1] = 0x00;
        }
        int got = compare_bytes(a, b, c.count);
        EXPECT_EQ((got > 0) - (got < 0), c.sign) << c.at << " in " << c.count;
        // Looks at b because E7h fills it except at the planted differences, so the answer changes
        // at the same count as in the two comparisons.
        EXPECT_EQ(all_bytes_are(b, 0xE7, c.count), c.sign == 0) << c.at << " in " << c.count;
        EXPECT_EQ(same_bytes(a, b, c.count), c.sign == 0) << c.at << " in " << c.count;

        uint8_t to[SIZE + 2];
        fill_bytes(to, 0x11, sizeof to);
        // Starting at index 1 leaves a guard byte in front as well as behind: a copy of 512 bytes
        // fills 1 to 512, and to[513] must still be 11h.
        copy_bytes(to + 1, b, c.count);
        EXPECT_EQ(to[0], 0x11);
        EXPECT_EQ(to[c.count + 1], 0x11) << "copied past " << c.count;
        EXPECT_EQ(std::memcmp(to + 1, b, c.count), 0) << c.count;
        fill_bytes(to + 1, 0x22, c.count);
        EXPECT_EQ(to[c.count + 1], 0x11) << "filled past " << c.count;
        EXPECT_TRUE(all_bytes_are(to + 1, 0x22, c.count));
    }
}

// The decision rests on both the interrupt number and AH. Function 03h is refused for 13h and 40h
// but passes for 21h and 60h, and 40h in AH passes for 21h, as that is DOS's write to a file
// handle, which the programs need for their output.
TEST(DosDiskWriteGuard, RefusesEveryWriteAndFormatFunctionAndNothingElse) {
    struct Case {
        uint8_t number;
        uint8_t ah;
        bool refused;
    } cases[] = {
        {0x13, 0x03, true},  {0x13, 0x05, true},  {0x13, 0x06, true},  {0x13, 0x07, true},
        {0x13, 0x0B, true},  {0x13, 0x0F, true},  {0x13, 0x1A, true},  {0x13, 0x43, true},
        {0x40, 0x03, true},  {0x40, 0x05, true},  {0x40, 0x43, true},  {0x26, 0x00, true},
        // The reads and queries the programs use, and DOS output.
        {0x13, 0x00, false}, {0x13, 0x02, false}, {0x13, 0x08, false}, {0x13, 0x15, false},
        {0x13, 0x25, false}, {0x13, 0x41, false}, {0x13, 0x42, false}, {0x13, 0x48, false},
        {0x13, 0x44, false}, {0x40, 0x02, false}, {0x21, 0x40, false}, {0x21, 0x03, false},
        {0x25, 0x00, false}, {0x60, 0x03, false},
    };
    for (const auto& c : cases) {
        RegisterBlock regs{};
        regs.ax = static_cast<uint16_t>(c.ah << 8 | 0x01);
        regs.bx = 0x1234;
        regs.flags = 0x0202;
        EXPECT_EQ(is_disk_write_or_format(c.number, regs), c.refused) << std::hex << int(c.number) << "/" << int(c.ah);
    }
    RegisterBlock regs{};
    regs.ax = 0x0301;
    regs.bx = 0x1234;
    regs.flags = 0x0202;
    // The refused call must look to its caller like a BIOS error: 0301h becomes 0101h, with the
    // status in AH, and flags 0202h become 0203h. Other registers keep their values, BX standing
    // for them here.
    refuse_interrupt(regs);
    EXPECT_EQ(regs.ax, 0x0101) << "AH = 01h invalid function, AL kept";
    EXPECT_EQ(regs.flags, 0x0203) << "carry set";
    EXPECT_EQ(regs.bx, 0x1234);
}

// ---- the EXE files ----------------------------------------------------

std::vector<uint8_t> read_file(const std::string& path) {
    // A file that can't be opened gives an empty vector, not an error, and the tests below take
    // that to mean the EXE was not built.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads a little-endian word without a bounds check, so callers first make sure that the file is
// long enough.
uint16_t word_at(const std::vector<uint8_t>& f, size_t at) { return static_cast<uint16_t>(f[at] | f[at + 1] << 8); }

struct Exe {
    const char* name;
    bool required;  // SEAMTEST is always built; the programs once they exist
};
const Exe EXES[] = {{"SEAMTEST.EXE", true}, {"GEOMCHK.EXE", false}, {"FDPTVIEW.EXE", false}};

std::string exe_path(const char* name) { return std::string(DOS_EXE_DIR) + "/" + name; }

TEST(DosExeHeader, TinyModelWithExactAllocation) {
    int found = 0;
    for (const Exe& e : EXES) {
        std::vector<uint8_t> f = read_file(exe_path(e.name));
        if (f.empty()) {
            EXPECT_FALSE(e.required) << e.name << " missing in " << DOS_EXE_DIR << " (build the DOS programs first)";
            continue;
        }
        ++found;
        SCOPED_TRACE(e.name);
        // Header plus one paragraph of code; fatal, because the fixed offsets read below must
        // exist.
        ASSERT_GE(f.size(), 0x20u + 0x10u);
        EXPECT_EQ(word_at(f, 0x00), 0x5A4D) << "MZ";
        uint16_t last = word_at(f, 0x02), pages = word_at(f, 0x04);
        EXPECT_EQ(f.size() % 512, 0u) << "padded to whole pages";
        // In an MZ header, 0 here means that the last page is full, so the page count times 512 is
        // the exact file size.
        EXPECT_EQ(last, 0);
        EXPECT_EQ(pages * 512u, f.size());
        EXPECT_EQ(word_at(f, 0x06), 0) << "no relocations";
        EXPECT_EQ(word_at(f, 0x08), 2) << "32-byte header";
        uint16_t min = word_at(f, 0x0A), max = word_at(f, 0x0C);
        EXPECT_EQ(min, max) << "DOS gives exactly what is asked";
        EXPECT_GT(min, 0);
        // Segments in the header are relative to the load module, which starts 10h paragraphs
        // after the PSP. FFF0h is -10h, so with the PSP at 1000h the sum 1010h + FFF0h wraps to
        // 1000h.
        EXPECT_EQ(word_at(f, 0x0E), 0xFFF0) << "SS = PSP";
        EXPECT_EQ(word_at(f, 0x16), 0xFFF0) << "CS = PSP";
        // With CS on the PSP, offset 100h is the first byte of the load module, just behind the
        // 256-byte PSP.
        EXPECT_EQ(word_at(f, 0x14), 0x0100) << "IP";
        uint16_t sp = word_at(f, 0x10);
        EXPECT_LE(sp, 0xFFF0) << "inside the 64 KiB segment";
        EXPECT_EQ(sp % 16, 0);
        // PSP + load module + allocation end exactly at the top of the stack.
        uint32_t load_paragraphs = static_cast<uint32_t>((f.size() - 0x20 + 15) / 16);
        // For a file of 1000h bytes the load module takes FEh paragraphs. With an allocation of
        // 600h, SP has to be (10h + FEh + 600h) * 16 = 70E0h.
        EXPECT_EQ((0x10 + load_paragraphs + min) * 16, sp);
        EXPECT_GE(min * 16u, 16384u) << "room for the 16 KiB stack";
        EXPECT_EQ(f[0x20], 0x0E) << "load module starts with the start-up (push cs)";
    }
    EXPECT_GT(found, 0);
}

// ---- the processor check ----------------------------------------------

enum class Cpu { i8086, i80286, i80386 };

struct CpuRun {
    // What the program wrote through INT 21h function 40h: handle 2 is kept apart, and any other
    // handle is added to handle1.
    std::string handle1, handle2;
    // Stays -1 unless the program ends through INT 21h function 4Ch, so a run that was stopped or
    // timed out can be told from an exit.
    int exit_code = -1;
    int first_interrupt = -1;   // number of the first interrupt issued
    uint16_t first_ax = 0;
    std::string bad_instruction;  // a non-8086 opcode met on the way to the message
};

struct Emulation {
    Cpu cpu;
    uint64_t check_begin, check_end;  // linear range of the processor check
    // Set at a PUSHF and used at the next instruction: the hook runs before each instruction, so
    // the pushed word isn't on the stack yet when the PUSHF is seen.
    bool patch_next = false;
    // While true, opcodes are checked against the 8086 set. The first interrupt of any kind clears
    // it.
    bool before_first_interrupt = true;
    CpuRun run;
};

constexpr uint16_t PSP = 0x1000;

// The variable starts at zero and is wider than the register, so a read that fills only the low
// bytes still gives a clean value.
uint16_t reg16(uc_engine* uc, int reg) {
    uint64_t v = 0;
    uc_reg_read(uc, reg, &v);
    return static_cast<uint16_t>(v);
}

// Runs before every instruction. It imitates the older processors by changing the FLAGS image that
// the check has just pushed, since the emulated processor itself doesn't behave like them, and it
// notes opcodes that an 8086 lacks.
void on_code(uc_engine* uc, uint64_t address, uint32_t, void* data) {
    auto* e = static_cast<Emulation*>(data);
    if (e->patch_next) {
        // The PUSHF just executed: give the pushed word the bits 12-15 that
        // the older processor would have shown.
        e->patch_next = false;
        // SS:SP points at the word just pushed, and it is changed before the next instruction can
        // pop it.
        uint64_t linear = (uint64_t(reg16(uc, UC_X86_REG_SS)) << 4) + reg16(uc, UC_X86_REG_SP);
        uint16_t flags = 0;
        uc_mem_read(uc, linear, &flags, 2);
        // With 0202h pushed, the 8086 case shows F202h and the 80286 case 0202h, whatever the
        // check tried to set in bits 12-15.
        flags = e->cpu == Cpu::i8086 ? (flags | 0xF000) : (flags & 0x0FFF);
        uc_mem_write(uc, linear, &flags, 2);
    }
    uint8_t op[2] = {0, 0};
    uc_mem_read(uc, address, op, 2);
    if (e->cpu != Cpu::i80386 && e->before_first_interrupt) {
        // Until the message is out, the code must be 8086 code: no operand or
        // address size prefix, no FS/GS, no 0Fh opcodes, no 80186 additions.
        uint8_t b = op[0];
        bool newer = b == 0x0F || b == 0x66 || b == 0x67 || b == 0x64 || b == 0x65 || (b >= 0x60 && b <= 0x6F) ||
                     b == 0xC0 || b == 0xC1 || b == 0xC8 || b == 0xC9;
        // Just the first such opcode is kept, as the one nearest to the cause.
        if (newer && e->run.bad_instruction.empty()) {
            char text[48];
            std::snprintf(text, sizeof(text), "opcode %02Xh at %05llXh", b, static_cast<unsigned long long>(address));
            e->run.bad_instruction = text;
        }
    }
    // Limited to the range of the check, so that a 9Ch elsewhere doesn't get its pushed flags
    // changed.
    if (e->cpu != Cpu::i80386 && address >= e->check_begin && address < e->check_end && op[0] == 0x9C) {
        e->patch_next = true;
    }
}

// Stands in for DOS, as no interrupt handlers are loaded. A write is recorded and answered, an
// exit is recorded, and anything else ends the run.
void on_interrupt(uc_engine* uc, uint32_t number, void* data) {
    auto* e = static_cast<Emulation*>(data);
    uint16_t ax = reg16(uc, UC_X86_REG_AX);
    if (e->before_first_interrupt) {
        e->before_first_interrupt = false;
        e->run.first_interrupt = static_cast<int>(number);
        e->run.first_ax = ax;
    }
    if (number == 0x21 && (ax >> 8) == 0x40) {
        uint16_t bx = reg16(uc, UC_X86_REG_BX), cx = reg16(uc, UC_X86_REG_CX), dx = reg16(uc, UC_X86_REG_DX);
        // Sized to the full count first, because the emulator copies straight into the string's
        // buffer.
        std::string bytes(cx, '\0');
        uc_mem_read(uc, (uint64_t(reg16(uc, UC_X86_REG_DS)) << 4) + dx, bytes.data(), cx);
        (bx == 2 ? e->run.handle2 : e->run.handle1) += bytes;
        // DOS reports success with the number of bytes written in AX and carry clear. A caller
        // that checks either would otherwise take the write for failed.
        uint64_t r = cx;
        uc_reg_write(uc, UC_X86_REG_AX, &r);
        uint64_t flags = 0;
        uc_reg_read(uc, UC_X86_REG_EFLAGS, &flags);
        flags &= ~uint64_t(1);
        uc_reg_write(uc, UC_X86_REG_EFLAGS, &flags);
        // The older processors go on after their write, so that the exit code that follows the
        // message can be seen.
        if (e->cpu == Cpu::i80386) uc_emu_stop(uc);  // the program's first line is enough
        return;
    }
    if (number == 0x21 && (ax >> 8) == 0x4C) {
        e->run.exit_code = ax & 0xFF;
    }
    // Reached by an exit and by any interrupt that isn't imitated; exit_code tells the two apart.
    uc_emu_stop(uc);
}

// Loads the EXE as DOS would, at PSP 1000h, in memory full of garbage,
// and runs it until it exits or reaches the program proper.
CpuRun run_startup(const std::vector<uint8_t>& exe, Cpu cpu) {
    uc_engine* uc = nullptr;
    EXPECT_EQ(uc_open(UC_ARCH_X86, UC_MODE_16, &uc), UC_ERR_OK);
    // Maps the first megabyte, the whole range of real-mode addresses below 100000h.
    uc_mem_map(uc, 0, 0x100000, UC_PROT_ALL);
    // Memory is not zero when DOS loads a program. Filling the whole 64 KiB segment with A5h shows
    // up a start-up that relies on zeros or leaves part of .bss uncleared.
    std::vector<uint8_t> garbage(0x10000, 0xA5);
    uint64_t base = uint64_t(PSP) << 4;
    uc_mem_write(uc, base, garbage.data(), garbage.size());
    // A PSP starts with an INT 20h instruction.
    const uint8_t psp[] = {0xCD, 0x20};
    uc_mem_write(uc, base, psp, sizeof(psp));
    // An empty command tail: length 0, then the carriage return that ends it.
    const uint8_t tail[] = {0x00, 0x0D};
    uc_mem_write(uc, base + 0x80, tail, sizeof(tail));
    // Skips the 32-byte header, which DOS doesn't load into the program's segment. The caller must
    // pass a file longer than that.
    uc_mem_write(uc, base + 0x100, exe.data() + 0x20, exe.size() - 0x20);

    uint64_t seg = PSP, sp = word_at(exe, 0x10), ip = word_at(exe, 0x14);
    for (int r : {UC_X86_REG_CS, UC_X86_REG_DS, UC_X86_REG_ES, UC_X86_REG_SS}) uc_reg_write(uc, r, &seg);
    uc_reg_write(uc, UC_X86_REG_SP, &sp);
    uint64_t flags = 0x0202;
    uc_reg_write(uc, UC_X86_REG_EFLAGS, &flags);

    // The check is looked for in the first 40h bytes from the entry point. If the start-up grows
    // so that its PUSHF lies beyond them, the older processors are no longer imitated and this
    // range has to grow too.
    Emulation e{cpu, base + ip, base + ip + 0x40, false, true, {}};
    uc_hook code_hook, int_hook;
    // A begin address above the end address makes Unicorn call the hook for every address. The
    // hooks keep a pointer to e, which therefore has to outlive the run.
    uc_hook_add(uc, &code_hook, UC_HOOK_CODE, reinterpret_cast<void*>(on_code), &e, 1, 0);
    uc_hook_add(uc, &int_hook, UC_HOOK_INTR, reinterpret_cast<void*>(on_interrupt), &e, 1, 0);
    // Bounded by two seconds and 200000 instructions, so a start-up that hangs comes back with
    // exit_code still -1 and fails the test.
    uc_emu_start(uc, base + ip, 0, 2 * UC_SECOND_SCALE, 200000);
    uc_close(uc);
    return e.run;
}

TEST(DosStartup, ProcessorCheckStopsBelowA386) {
    const char* message = "This program requires an 80386 or later processor.\r\n";
    struct Case {
        const char* what;
        Cpu cpu;
    } cases[] = {{"8086/8088/80186: FLAGS bits 12-15 stuck at 1", Cpu::i8086},
                 {"80286 in real mode: bits 12-15 stuck at 0", Cpu::i80286}};
    int found = 0;
    for (const Exe& x : EXES) {
        std::vector<uint8_t> exe = read_file(exe_path(x.name));
        // Passes over an EXE that is missing or too short to hold a header and code; the count
        // after the loop makes sure that at least one was run.
        if (exe.size() < 0x40) continue;
        ++found;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(x.name) + ", " + c.what);
            CpuRun run = run_startup(exe, c.cpu);
            // Standard error keeps the message visible when the user has redirected the report to
            // a file.
            EXPECT_EQ(run.handle2, message) << "the message goes to standard error";
            EXPECT_EQ(run.handle1, "") << "nothing on standard output";
            EXPECT_EQ(run.exit_code, 2);
            EXPECT_EQ(run.bad_instruction, "") << "code before the message must run on an 8086";
        }
    }
    EXPECT_GT(found, 0) << "no EXE in " << DOS_EXE_DIR;
}

TEST(DosStartup, A386PassesTheCheckAndClearsBss) {
    std::vector<uint8_t> exe = read_file(exe_path("SEAMTEST.EXE"));
    // Fatal here, since run_startup reads header words without checking the size.
    ASSERT_GE(exe.size(), 0x40u) << "SEAMTEST.EXE missing in " << DOS_EXE_DIR;
    CpuRun run = run_startup(exe, Cpu::i80386);
    // SEAMTEST's first word is its verdict on .bss, which the start-up had
    // to clear from memory full of A5h.
    EXPECT_EQ(run.first_interrupt, 0x21);
    EXPECT_EQ(run.first_ax >> 8, 0x40) << "a write, not the exit of the processor check";
    EXPECT_EQ(run.handle2, "");
    EXPECT_EQ(run.handle1, "PASS start-up cleared .bss\r\n");
    // The emulation stops at the first write on a 386, so the program never gets as far as an
    // exit.
    EXPECT_EQ(run.exit_code, -1);
}

}  // namespace

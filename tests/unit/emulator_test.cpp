// The emulated runner: hand-made tiny EXEs (tests/emulator/*.S) and the
// real ones run under Unicorn against the simulated PC.
#include "testbed/emulator.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "testbed/simulated_pc.h"
#include "testbed/unicorn_page_sets.h"

#ifndef EMULATOR_TEST_PROGRAM_DIR
#error "EMULATOR_TEST_PROGRAM_DIR must name the folder of the assembled test programs"
#endif

namespace {

using nlohmann::json;
using testbed::EmulationOptions;
using testbed::EmulationResult;
using testbed::MzImage;
using testbed::SimulatedPc;
using testbed::StopReason;

constexpr uint16_t PSP = 0x1000;  // the simulated PC's default PSP segment

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> program_file(const std::string& name) {
    return read_file(std::string(EMULATOR_TEST_PROGRAM_DIR) + "/" + name + ".EXE");
}

MzImage program(const std::string& name) {
    MzImage image;
    std::string error;
    if (!testbed::parse_mz(program_file(name), image, error)) throw std::runtime_error(name + ": " + error);
    return image;
}

// The test programs' header is 100h bytes, so PSP offset N is byte N - 100h
// of the load module.
void poke8(MzImage& image, uint16_t psp_offset, uint8_t value) { image.load_module.at(psp_offset - 0x100) = value; }
void poke16(MzImage& image, uint16_t psp_offset, uint16_t value) {
    poke8(image, psp_offset, static_cast<uint8_t>(value));
    poke8(image, static_cast<uint16_t>(psp_offset + 1), static_cast<uint8_t>(value >> 8));
}

uint8_t peek8(const SimulatedPc& pc, uint16_t segment, uint16_t offset) {
    return pc.read8(testbed::linear_address(segment, offset));
}
uint16_t peek16(const SimulatedPc& pc, uint16_t segment, uint16_t offset) {
    return static_cast<uint16_t>(peek8(pc, segment, offset) | (peek8(pc, segment, static_cast<uint16_t>(offset + 1)) << 8));
}

void set16(std::vector<uint8_t>& file, size_t offset, uint16_t value) {
    file.at(offset) = static_cast<uint8_t>(value);
    file.at(offset + 1) = static_cast<uint8_t>(value >> 8);
}

// A minimal valid MZ file of `size` bytes: header 2 paragraphs.
std::vector<uint8_t> mz_file(size_t size, uint16_t pages, uint16_t last_page_bytes) {
    std::vector<uint8_t> file(size, 0x90);
    file[0] = 'M';
    file[1] = 'Z';
    set16(file, 0x02, last_page_bytes);
    set16(file, 0x04, pages);
    set16(file, 0x06, 0);       // relocations
    set16(file, 0x08, 2);       // header paragraphs
    set16(file, 0x0A, 0x100);   // minimum allocation
    set16(file, 0x0C, 0x100);   // maximum allocation
    set16(file, 0x0E, 0xFFF0);  // SS
    set16(file, 0x10, 0x1000);  // SP
    set16(file, 0x14, 0x0100);  // IP
    set16(file, 0x16, 0xFFF0);  // CS
    set16(file, 0x18, 0x1C);    // relocation table
    return file;
}

// ------------------------------------------------------------ parse_mz

TEST(ParseMz, ReadsTheHeaderOfATinyModelExe) {
    std::vector<uint8_t> file = program_file("HELLO");
    MzImage image;
    std::string error;
    ASSERT_TRUE(testbed::parse_mz(file, image, error)) << error;
    EXPECT_EQ(image.relocation_count, 0);
    EXPECT_EQ(image.header_paragraphs, 0x10);
    EXPECT_EQ(image.cs, 0xFFF0);
    EXPECT_EQ(image.ip, 0x100);
    EXPECT_EQ(image.ss, 0xFFF0);
    EXPECT_EQ(image.sp, 0x1000);
    ASSERT_EQ(image.load_module.size(), file.size() - 0x100);
    EXPECT_TRUE(std::equal(image.load_module.begin(), image.load_module.end(), file.begin() + 0x100));
    // PSP + load module + minimum allocation reach exactly the stack top,
    // PSP:1000h.
    EXPECT_EQ(image.block_paragraphs(), 0x100u);
}

TEST(ParseMz, ImageSizeComesFromPagesAndLastPageBytes) {
    struct Case {
        uint16_t pages, last_page_bytes;
        size_t file_size, load_module_size;
    };
    const Case cases[] = {
        {1, 0, 512, 512 - 32},         // 0: the last page is full
        {2, 0, 1024, 1024 - 32},
        {2, 16, 528, 528 - 32},        // 512 + 16
        {1, 33, 33, 1},                // one byte after the header
        {1, 32, 32, 0},                // nothing after the header
        {2, 16, 2000, 528 - 32},       // data past the image is not loaded
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("pages " + std::to_string(c.pages) + ", last " + std::to_string(c.last_page_bytes));
        MzImage image;
        std::string error;
        ASSERT_TRUE(testbed::parse_mz(mz_file(c.file_size, c.pages, c.last_page_bytes), image, error)) << error;
        EXPECT_EQ(image.load_module.size(), c.load_module_size);
        EXPECT_EQ(image.load_paragraphs(), (c.load_module_size + 15) / 16);
    }
}

TEST(ParseMz, RefusesWhatItCannotLoad) {
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* error;
    };
    auto with = [](size_t offset, uint16_t value) {
        std::vector<uint8_t> f = mz_file(1024, 2, 0);
        set16(f, offset, value);
        return f;
    };
    std::vector<uint8_t> not_mz = mz_file(1024, 2, 0);
    not_mz[0] = 'P';
    std::vector<uint8_t> load_high = with(0x0A, 0);
    set16(load_high, 0x0C, 0);
    const Case cases[] = {
        {"shorter than a header", std::vector<uint8_t>(20, 0), "too short"},
        {"no signature", not_mz, "no MZ signature"},
        {"relocations", with(0x06, 3), "3 relocations"},
        {"file shorter than the image", with(0x04, 3), "the file has 1024"},
        {"last page bytes 512 or more", with(0x02, 512), "below 512"},
        {"no pages", with(0x04, 0), "0 pages"},
        {"header larger than the image", with(0x08, 0x41), "header size"},
        {"header smaller than its own fields", with(0x08, 1), "header size"},
        {"load high", load_high, "load the program high"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MzImage image;
        std::string error;
        EXPECT_FALSE(testbed::parse_mz(c.file, image, error));
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

// ------------------------------------------------------------ run_exe

TEST(RunExe, ProgramWritesThroughDosAndExits) {
    SimulatedPc pc(json::object());
    EmulationResult result = testbed::run_exe(pc, program("HELLO"));
    EXPECT_EQ(pc.stop_reason(), StopReason::exited) << pc.stop_message();
    EXPECT_EQ(pc.exit_code(), 7);
    EXPECT_EQ(pc.stdout_bytes(), "Hello from the EXE\r\n");
    EXPECT_EQ(pc.stderr_bytes(), "to standard error\r\n");
    // AX as DOS returned it: the bytes written.
    EXPECT_EQ(peek16(pc, PSP, 0x200), 20);
    EXPECT_EQ(peek16(pc, PSP, 0x202), 19);
    EXPECT_EQ(result.interrupts, 3u);
    EXPECT_EQ(pc.call_log().size(), 3u);
}

// The store recorder: a store into the program's own block or into a block
// DOS gave it passes; one anywhere else stops the run, naming the address.
TEST(RunExe, StoreRecorderStopsAtAStoreOutsideTheProgramsMemory) {
    struct Case {
        const char* what;
        uint16_t segment;  // FFFFh: the block DOS returned
        uint16_t offset;
        const char* fault;  // nullptr: the run exits
    };
    const Case cases[] = {
        {"own block, top of the stack", PSP, 0x0FFF, nullptr},
        {"the DOS block, its last byte", 0xFFFF, 0x00FF, nullptr},
        {"past the DOS block", 0xFFFF, 0x0100, "store outside the program's memory: 1 bytes at 11110"},
        {"past the program's block", PSP, 0x1000, "store outside the program's memory: 1 bytes at 11000"},
        {"video memory", 0xB800, 0, "store outside the program's memory: 1 bytes at B8000"},
        {"vector table", 0, 0x004C, "store outside the program's memory: 1 bytes at 0004C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedPc pc(json{{"program", {{"block_end", "1100"}}}});
        MzImage image = program("STORES");
        poke16(image, 0x180, c.segment);
        poke16(image, 0x182, c.offset);
        testbed::EmulationOptions options;
        options.check_stores = true;
        testbed::run_exe(pc, image, options);
        if (c.fault == nullptr) {
            EXPECT_EQ(pc.stop_reason(), StopReason::exited) << pc.stop_message();
        } else {
            EXPECT_EQ(pc.stop_reason(), StopReason::fault);
            EXPECT_EQ(pc.stop_message().rfind(c.fault, 0), 0u) << pc.stop_message();
        }
    }
}

TEST(RunExe, MachineThatStopsAnsweringEndsTheRun) {
    SimulatedPc pc(json{{"hang", {{"call", 2}}}});
    testbed::run_exe(pc, program("HELLO"));
    EXPECT_EQ(pc.stop_reason(), StopReason::hung) << pc.stop_message();
    EXPECT_EQ(pc.stdout_bytes(), "Hello from the EXE\r\n");
    EXPECT_EQ(pc.stderr_bytes(), "");
}

// INT 13h through the real processor state: the registers and the carry the
// handler returns must be what the program sees afterwards, including
// segment registers (whose base must follow in real mode).
TEST(RunExe, Int13RegistersAndCarryReachTheProgram) {
    const json drives = {{{"drive", "80"}, {"cylinders", 100}, {"heads", 4}, {"sectors", 17}}};
    // The handler may hand back other segments: the program reads the
    // bytes at ES:0000 and DS:0000 through them.
    const json new_segments = {{{"ah", "08"}, {"return", {{"es", "2345"}, {"ds", "3456"}}}}};
    const json memory = {{{"at", "2345:0000"}, {"hex", "AB"}}, {{"at", "3456:0000"}, {"hex", "EF"}}};
    struct Case {
        const char* what;
        bool scripted_segments;
        bool interrupts_off;  // the handler returns with IF clear (GRUB 2's drivemap)
        uint16_t dx;
        bool carry_in;
        bool carry_out;
        uint16_t ax, cx, dx_out, ds, es;
        uint8_t es_byte, ds_byte;
    };
    // 100 cylinders, 4 heads, 17 sectors: last cylinder 99 (63h) in CH,
    // 17 (11h) in CL, last head 3 in DH, one hard disk in DL. Memory at
    // 0000:0000 is 00h, at PSP:0000 CDh (the INT 20h of the PSP).
    const Case cases[] = {
        {"present drive, carry cleared", false, false, 0x0080, true, false, 0x0000, 0x6311, 0x0301, PSP, 0x0000, 0x00, 0xCD},
        {"absent drive, carry set", false, false, 0x0081, false, true, 0x0100, 0x5555, 0x0081, PSP, 0x0000, 0x00, 0xCD},
        {"new segments from the handler", true, false, 0x0080, true, false, 0x0000, 0x6311, 0x0301, 0x3456, 0x2345, 0xAB, 0xEF},
        {"interrupts left disabled", false, true, 0x0080, true, false, 0x0000, 0x6311, 0x0301, PSP, 0x0000, 0x00, 0xCD},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        json bios = {{"drives", drives}};
        if (c.scripted_segments) bios["answers"] = new_segments;
        if (c.interrupts_off) bios["interrupts_off"] = true;
        SimulatedPc pc(json{{"bios", bios}, {"memory", memory}});
        MzImage image = program("INT13");
        poke16(image, 0x200, 0x0800);        // AX: AH=08h
        poke16(image, 0x202, 0x1111);        // BX
        poke16(image, 0x204, 0x5555);        // CX
        poke16(image, 0x206, c.dx);          // DX: drive
        poke16(image, 0x208, 0x2222);        // SI
        poke16(image, 0x20A, 0x3333);        // DI
        poke16(image, 0x20C, 0x4444);        // BP
        poke16(image, 0x20E, PSP);           // DS
        poke16(image, 0x210, 0x0000);        // ES
        poke8(image, 0x212, c.carry_in ? 1 : 0);
        testbed::run_exe(pc, image);
        ASSERT_EQ(pc.stop_reason(), StopReason::exited) << pc.stop_message();
        EXPECT_EQ(pc.exit_code(), c.carry_out ? 1 : 0);  // JC right after INT 13h
        EXPECT_EQ(peek8(pc, PSP, 0x234), c.carry_out ? 1 : 0);
        EXPECT_EQ(peek16(pc, PSP, 0x232) & 1, c.carry_out ? 1 : 0);  // PUSHF
        EXPECT_EQ(peek16(pc, PSP, 0x232) & testbed::CPU_INTERRUPT_ENABLE,
                  c.interrupts_off ? 0 : testbed::CPU_INTERRUPT_ENABLE);
        EXPECT_EQ(peek16(pc, PSP, 0x220), c.ax);
        EXPECT_EQ(peek16(pc, PSP, 0x222), 0x1111);
        EXPECT_EQ(peek16(pc, PSP, 0x224), c.cx);
        EXPECT_EQ(peek16(pc, PSP, 0x226), c.dx_out);
        EXPECT_EQ(peek16(pc, PSP, 0x228), 0x2222);
        EXPECT_EQ(peek16(pc, PSP, 0x22A), 0x3333);
        EXPECT_EQ(peek16(pc, PSP, 0x22C), 0x4444);
        EXPECT_EQ(peek16(pc, PSP, 0x22E), c.ds);
        EXPECT_EQ(peek16(pc, PSP, 0x230), c.es);
        // Read through the returned segments.
        EXPECT_EQ(peek8(pc, PSP, 0x235), c.es_byte);
        EXPECT_EQ(peek8(pc, PSP, 0x236), c.ds_byte);
    }
}

// Both ways of running (with and without the instruction hook) report a
// fault the same way, at the instruction's own address.
TEST(RunExe, CpuFaultsEndTheRunWithWhereAndWhat) {
    struct Case {
        uint8_t select;
        const char* message;      // the whole message, or its start
        uint64_t instructions;    // counted, the faulting one included
    };
    const Case cases[] = {
        {0, "CPU fault 0 at 1000:0202 (divide error)", 6},
        {1, "CPU fault 6 at 1000:0210 (invalid opcode)", 5},
        {2, "CPU fault 3 at 1000:0220 (breakpoint (INT3))", 5},
        {3, "CPU fault 4 at 1000:0234 (overflow (INTO))", 7},
        {4, "CPU halted (HLT) at 1000:0240", 5},
        {5, "memory access outside the PC's memory: read of 1 bytes at linear 210000h", 6},
    };
    for (bool counting : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.message) + (counting ? ", counting" : ""));
            SimulatedPc pc(json::object());
            MzImage image = program("FAULTS");
            poke8(image, 0x180, c.select);
            EmulationOptions options;
            options.count_instructions = counting;
            EmulationResult result = testbed::run_exe(pc, image, options);
            EXPECT_EQ(pc.stop_reason(), StopReason::fault);
            EXPECT_EQ(pc.stop_message().rfind(c.message, 0), 0u) << pc.stop_message();
            EXPECT_EQ(result.instructions, counting ? c.instructions : 0u);
            EXPECT_TRUE(pc.call_log().empty());
        }
    }
}

TEST(RunExe, InstructionLimitEndsARunawayProgramExactly) {
    for (bool counting : {false, true}) {
        SCOPED_TRACE(counting ? "counting" : "not counting");
        SimulatedPc pc(json::object());
        EmulationOptions options;
        options.instruction_limit = 100001;
        options.count_instructions = counting;
        EmulationResult result = testbed::run_exe(pc, program("FOREVER"), options);
        EXPECT_EQ(pc.stop_reason(), StopReason::fault);
        // 50000 rounds of INC + JMP, then the 50001st INC: the limit stops
        // the run before its next instruction (the JMP at 0104h).
        EXPECT_EQ(pc.stop_message(), "instruction limit of 100001 reached at 1000:0104");
        EXPECT_EQ(peek16(pc, PSP, 0x200), 50001);
        EXPECT_EQ(result.instructions, counting ? 100001u : 0u);
    }
}

TEST(RunExe, CountsTheProgramsInstructions) {
    struct Case {
        uint16_t loops;
        uint64_t instructions;
    };
    // 2 (MOV CX, JCXZ) + [1 (NOP) + N (LOOP)] + 3 (MOV) + 1 (REP MOVSB) + 2
    const Case cases[] = {{0, 8}, {1, 10}, {1000, 1009}};
    for (const Case& c : cases) {
        SCOPED_TRACE("loops " + std::to_string(c.loops));
        SimulatedPc pc(json::object());
        MzImage image = program("COUNTING");
        poke16(image, 0x200, c.loops);
        EmulationOptions options;
        options.count_instructions = true;
        EmulationResult result = testbed::run_exe(pc, image, options);
        ASSERT_EQ(pc.stop_reason(), StopReason::exited) << pc.stop_message();
        EXPECT_EQ(result.instructions, c.instructions);
        std::string copied;
        for (uint16_t i = 0; i < 10; ++i) copied += static_cast<char>(peek8(pc, PSP, static_cast<uint16_t>(0x20C + i)));
        EXPECT_EQ(copied, "0123456789");
    }
}

TEST(RunExe, ExeMustFitTheProgramsBlock) {
    // HELLO asks for 100h paragraphs from its PSP at 1000h.
    struct Case {
        uint16_t block_end;
        bool fits;
    };
    const Case cases[] = {{0x1100, true}, {0x10FF, false}, {0x1050, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("block end " + std::to_string(c.block_end));
        SimulatedPc pc(json{{"program", {{"psp_segment", "1000"}, {"block_end", c.block_end}}}});
        testbed::run_exe(pc, program("HELLO"));
        if (c.fits) {
            EXPECT_EQ(pc.stop_reason(), StopReason::exited) << pc.stop_message();
        } else {
            EXPECT_EQ(pc.stop_reason(), StopReason::fault);
            EXPECT_NE(pc.stop_message().find("does not fit"), std::string::npos) << pc.stop_message();
            EXPECT_TRUE(pc.call_log().empty());
            EXPECT_EQ(peek8(pc, PSP, 0x100), 0) << "nothing is loaded";
        }
    }
}

// An EXE that is all header loads nothing: what runs at PSP:0100h is
// whatever memory holds there.
TEST(RunExe, EmptyLoadModuleRunsWhatMemoryHolds) {
    MzImage image;
    std::string error;
    ASSERT_TRUE(testbed::parse_mz(mz_file(32, 1, 32), image, error)) << error;
    ASSERT_TRUE(image.load_module.empty());
    // MOV AX,4C05h ; INT 21h
    SimulatedPc pc(json{{"memory", {{{"at", "1000:0100"}, {"hex", "B8 05 4C CD 21"}}}}});
    testbed::run_exe(pc, image);
    EXPECT_EQ(pc.stop_reason(), StopReason::exited) << pc.stop_message();
    EXPECT_EQ(pc.exit_code(), 5);
}

TEST(RunExe, ProgramMovedByTheScenarioRunsWhereItIsLoaded) {
    SimulatedPc pc(json{{"program", {{"psp_segment", "2F00"}, {"block_end", "3000"}}}});
    testbed::run_exe(pc, program("HELLO"));
    EXPECT_EQ(pc.stop_reason(), StopReason::exited) << pc.stop_message();
    EXPECT_EQ(pc.stdout_bytes(), "Hello from the EXE\r\n");
    EXPECT_EQ(peek16(pc, 0x2F00, 0x200), 20);
}

TEST(RunExe, PretendedCpuShowsInFlagsAndRefusesNewerInstructions) {
    struct Case {
        int cpu;
        uint8_t extra;         // 0 none, 1 a 286 instruction, 2 a 386 instruction
        int exit_code;         // -1: a fault
        const char* fault;
    };
    const Case cases[] = {
        {0, 0, 38, nullptr},
        {0, 1, 38, nullptr},
        {0, 2, 38, nullptr},
        {286, 0, 28, nullptr},
        {286, 1, 28, nullptr},
        {286, 2, -1, "needs a 386 (the pretended CPU is a 286)"},
        {86, 0, 86, nullptr},
        {86, 1, -1, "needs a 286 or later (the pretended CPU is an 8086)"},
        {86, 2, -1, "needs a 286 or later (the pretended CPU is an 8086)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("cpu " + std::to_string(c.cpu) + ", extra " + std::to_string(c.extra));
        SimulatedPc pc(json::object());
        MzImage image = program("CPUCHECK");
        poke8(image, 0x200, c.extra);
        EmulationOptions options;
        options.pretend_cpu = c.cpu;
        testbed::run_exe(pc, image, options);
        if (c.exit_code >= 0) {
            ASSERT_EQ(pc.stop_reason(), StopReason::exited) << pc.stop_message();
            EXPECT_EQ(pc.exit_code(), c.exit_code);
        } else {
            EXPECT_EQ(pc.stop_reason(), StopReason::fault);
            EXPECT_NE(pc.stop_message().find(c.fault), std::string::npos) << pc.stop_message();
        }
    }
}

TEST(RunExe, PretendCpuTakesOnlyKnownProcessors) {
    SimulatedPc pc(json::object());
    EmulationOptions options;
    options.pretend_cpu = 186;
    EXPECT_THROW(testbed::run_exe(pc, program("HELLO"), options), std::invalid_argument);
}

// BIOS and DOS write memory from host code, behind the emulator's back. A
// write over code the emulator has already translated must be the code
// that runs next, as on a real PC.
TEST(RunExe, CodeRewrittenByAHandlerRunsAsRewritten) {
    for (bool counting : {false, true}) {
        SCOPED_TRACE(counting ? "counting" : "not counting");
        SimulatedPc pc(json::object());
        EmulationOptions options;
        options.count_instructions = counting;
        // The first interrupt is the INT 21h between the two calls.
        int calls = 0;
        options.after_interrupt = [&pc, &calls](uint8_t, testbed::CpuRegisters&) {
            if (++calls == 1) pc.write8(testbed::linear_address(PSP, 0x201), 9);
        };
        testbed::run_exe(pc, program("NEWCODE"), options);
        ASSERT_EQ(pc.stop_reason(), StopReason::exited) << pc.stop_message();
        EXPECT_EQ(peek8(pc, PSP, 0x210), 5);
        EXPECT_EQ(peek8(pc, PSP, 0x211), 9);
    }
}

// The program's own stores over code it has run: each round must run the
// code as the round's store left it, with the test bed's page sets in the
// library's store path (unicorn_page_sets.h).
TEST(RunExe, CodeRewrittenByTheProgramRunsAsRewritten) {
    EXPECT_TRUE(testbed::unicorn_page_sets_replaced());
    for (bool check_stores : {false, true}) {
        SCOPED_TRACE(check_stores ? "store recorder" : "no store recorder");
        SimulatedPc pc(json::object());
        EmulationOptions options;
        options.check_stores = check_stores;
        testbed::run_exe(pc, program("SELFMOD"), options);
        ASSERT_EQ(pc.stop_reason(), StopReason::exited) << pc.stop_message();
        EXPECT_EQ(peek8(pc, PSP, 0x210) | (peek8(pc, PSP, 0x211) << 8), 820);
    }
}

TEST(RunExe, ExceptionInAHandlerLeavesTheRunner) {
    SimulatedPc pc(json::object());
    EmulationOptions options;
    options.after_interrupt = [](uint8_t, testbed::CpuRegisters&) { throw std::runtime_error("handler failed"); };
    EXPECT_THROW(testbed::run_exe(pc, program("HELLO"), options), std::runtime_error);
}

// ------------------------------------------------- the real executables

// The start-up code checks the processor in 8086 code: on an 8086 or a 286
// it must say so on standard error and exit with code 2, without running
// a single instruction that processor lacks.
TEST(RealExe, StartUpRefusesProcessorsBelowThe386) {
    for (const char* name : {"GEOMCHK", "FDPTVIEW"}) {
        std::string path = std::string(DOS_EXE_DIR) + "/" + name + ".EXE";
        if (!std::ifstream(path)) {
            ADD_FAILURE() << path << " is missing (the DOS build did not make it)";
            continue;
        }
        MzImage image;
        std::string error;
        ASSERT_TRUE(testbed::parse_mz(read_file(path), image, error)) << path << ": " << error;
        for (int cpu : {86, 286}) {
            SCOPED_TRACE(std::string(name) + " on a " + std::to_string(cpu));
            SimulatedPc pc(json::object());
            EmulationOptions options;
            options.pretend_cpu = cpu;
            options.count_instructions = true;
            EmulationResult result = testbed::run_exe(pc, image, options);
            ASSERT_EQ(pc.stop_reason(), StopReason::exited) << pc.stop_message();
            EXPECT_EQ(pc.exit_code(), 2);
            EXPECT_EQ(pc.stderr_bytes(), "This program requires an 80386 or later processor.\r\n");
            EXPECT_EQ(pc.stdout_bytes(), "");
            EXPECT_LT(result.instructions, 100u);
        }
    }
}

}  // namespace

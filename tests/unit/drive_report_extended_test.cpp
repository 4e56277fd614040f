// The extended services check: presence (AH=41h) and its lines, the
// extended parameters (AH=48h) and their failure, the flag lines, and the
// gates in front of the DPTE and device path reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/unit/drive_report_harness.h"

namespace {

using namespace drive_report_test;

// Builds a trace line as debug mode prints it. It ends in a bare line feed like the other expected
// texts here, so the joined text has to go through crlf before it is compared.
std::string T(const std::string& text) { return "Debug -> " + text + "\n"; }

// The block that valid_dpte produces, and to be changed together with it. Its flags 0019h are bits
// 0, 3 and 4, which gives the three Yes lines among the flags; bits 9 and 10 are 0, hence
// Bit-shift.
const std::string DPTE_BLOCK =
    "DPTE Info:\n"
    "  I/O Port: 01F0h\n"
    "  Control Port: 03F6h\n"
    "  Device Register: 11100000b\n"
    "    Device(4): Master\n"
    "    LBA(6): Yes\n"
    "  IRQ Number: 14\n"
    "  MULTIPLE Block Count: 16\n"
    "  DMA Mode(High Nibble)/ISA Channel(Low Nibble): 00h\n"
    "  PIO Mode: 04h\n"
    "  Flags: 0000000000011001b\n"
    "    PIO>0 [and PIO field Valid](0): Yes\n"
    "    MW DMA [and DMA field Valid](1): No\n"
    "    ATA R/W MULTIPLE [and MULTIPLE field Valid](2): No\n"
    "    CHS Translation [Conventional Interface](3): Yes\n"
    "    LBA Translation [Extended Interface](4): Yes\n"
    "    Removeable Media(5): No\n"
    "    ATAPI Device(6): No\n"
    "    Host 32-bit wide data tranfers(7): No\n"
    "    ATAPI Ready for PACKET Command Interrupt(8): No\n"
    "    CHS Translation Type [when CHS Translation is Yes] (9,10): Bit-shift\n"
    "    Ultra DMA [and DMA field Valid](11): No\n"
    "    HPA Active(12): No\n"
    "    48-bit LBA(13): No\n"
    "  Version: 11h\n";

// Matches the host bus and interface type that path() fills in, without the blanks that pad the
// fields.
const std::string PATH_BLOCK = "Device Path Info:\n  Host Bus: PCI\n  Interface Bus: ATA\n";

// Expected when info_size is not 30 + Len. The two matching pairs in the cases are 74 with 44 and
// 66 with 36; a Len of 36 in a record of 74 gets the warning.
const std::string SIZES = "!!! Warning: Sizes of Device Path Info and ExtInfo don't match\n";
// Expected with a checksum of 0 and a Len of 0 or 40. The cases with 36, 44, 60 and 255 do not get
// it.
const std::string UNKNOWN_LEN = "!!! Warning: Unknown ExtInfo.Len, Device Path Info Values may be incorrect\n";
// Expected with a Len of 36 or 44, where a wrong sum still lets the block be printed. With a Len
// of 40 or 60 a wrong sum suppresses the block, and this warning with it.
const std::string NONZERO_SUM = "!!! Warning: Non zero CheckSum, Device Path Info Values may be incorrect\n";

// The lines for a bitmap of 0007h, which the simulated BIOS returns when a case names no bitmap of
// its own.
const std::string SUBSETS_0007 = "InterfaceSupported = 0000000000000111b\n"
                                 "  Extended disk access subset is supported(0)\n"
                                 "  Removable drive control subset is supported(1)\n"
                                 "  Enhanced disk drive (EDD) subset is supported(2)\n";

// The lines for Ext_Flags = 0002h, the value the record has when a case gives no "flags". Bit 1
// also makes the size report print the three geometry lines, so this text and SIZE_REPORT belong
// together.
const std::string FIXED_DRIVE_FLAGS = "Flags Value         IMLCVRTD\n"
                                      "Ext_Flags = 0000000000000010\n"
                                      "(D)DMA boundary errors may occur\n"
                                      "(T)Valid CHS info\n"
                                      "(V)Drive NOT supports write with verify\n"
                                      "(R)Drive is fixed(NOT removable)\n";

// 100 cylinders of 16 heads and 63 sectors.
const std::string SIZE_REPORT = "Cylinders: 100\nHeads: 16\nSectors: 63\nSector Size: 512\n" + std::string(SIZE_HEADER) +
                                "\n" + size_columns("100800", "51609600", "49.22", "0.0", "0.0") + "\n";

// The three trace lines of the device path step, in the order it prints them. They appear before
// the step decides on the Key or the sum, so they are also expected where no block follows. The
// checksum is the remainder in decimal, 0 for a good record.
std::string path_traces(const std::string& key, int len, int checksum) {
    return T("ExtInfo.Key = " + key + "h") + T("ExtInfo.Len = " + std::to_string(len)) +
           T("CheckSum = " + std::to_string(checksum));
}

// A table without a "checksum" entry gets a last byte that makes the sum 0. Cases that need a bad
// table add the entry to their own copy.
json valid_dpte() {
    return {{"at", "F000:1000"},   {"io_port", "01F0"}, {"control_port", "03F6"}, {"device_register", "E0"},
            {"irq_number", 14},    {"multiple_block_count", 16}, {"dma_mode", 0}, {"pio_mode", 4},
            {"flags", "0019"},     {"version", "11"}};
}

// The checksum argument chooses the remainder the report will compute: "valid" gives 0, "invalid"
// gives 1, and a number gives that number. len is the length the record claims and need not agree
// with the bytes it has.
json path(int len, json checksum = "valid", const char* key = "BEDD") {
    return {{"key", key}, {"len", len}, {"host_bus", "PCI"}, {"interface_type", "ATA"},
            {"interface_path", "00 01 01 00 00 00 00 00"}, {"checksum", checksum}};
}

// The drive has 100 x 16 x 63 = 100800 sectors by its CHS values, and the extended parameters give
// the same size unless a case overrides them. Entries in answers are returned for the calls they
// name in place of the BIOS's own reply.
json machine_with(json extensions, json answers = json::array()) {
    json drive = {{"drive", "80"}, {"cylinders", 100}, {"heads", 16}, {"sectors", 63}, {"extensions", extensions}};
    return {{"bios", {{"drives", json::array({drive})}, {"answers", answers}}}};
}

// Options{} with tracing added; the remaining options keep their defaults.
Options debug_mode() {
    Options o;
    o.debug = true;
    return o;
}

// What follows the size line.
std::string after_size_line(const std::string& out) {
    // Must agree with the size that machine_with yields: 100800 x 512 = 51609600 bytes, or 49.22
    // in the third column.
    const std::string marker = crlf(size_columns("100800", "51609600", "49.22", "0.0", "0.0") + "\n");
    const size_t at = out.find(marker);
    // Without a size line the whole output is returned behind a label, so the comparison fails and
    // its message shows what was printed instead.
    if (at == std::string::npos) return "<no size line>\n" + out;
    return out.substr(at + marker.size());
}

// Pins the order of the complete report: presence, flags, size, DPTE block, device path block. The
// record of 74 bytes is the 30 up to and including the DPTE pointer plus a device path part of 44,
// so no size warning is due.
TEST(ExtendedCheck, FullReportOfThe74ByteForm) {
    json ext = {{"info_size", 74}, {"dpte", valid_dpte()}, {"path", path(44)}};
    Outcome r = run_check(machine_with(ext), 0x80, true, debug_mode());
    EXPECT_EQ(r.out, crlf("\nDrive #128 (80h)\n" + T("Extension Check...") +
                          "INT 13 Extension Supported. Version = 30h (3.0)\n" + SUBSETS_0007 +
                          T("Extension Parameters Check...") + T("ExtInfo.info_size on return = 74") +
                          FIXED_DRIVE_FLAGS + SIZE_REPORT + T("ExtInfo.DPTE = F000:1000") + T("CheckSum = 0") +
                          DPTE_BLOCK + path_traces("BEDD", 44, 0) + PATH_BLOCK));
    // Shows that the extended check completed and its values are in use; the tests of the fallback
    // expect false here.
    EXPECT_TRUE(ext_in_use);
    // The two extended calls are all it takes: after a successful AH=48h the standard check's
    // AH=08h and AH=15h are not made.
    EXPECT_EQ(r.functions, (std::vector<int>{0x41, 0x48}));

    // Without /D the same report, less the trace lines.
    Outcome quiet = run_check(machine_with(ext), 0x80, true);
    EXPECT_EQ(quiet.out, crlf("\nDrive #128 (80h)\nINT 13 Extension Supported. Version = 30h (3.0)\n" + SUBSETS_0007 +
                              FIXED_DRIVE_FLAGS + SIZE_REPORT + DPTE_BLOCK + PATH_BLOCK));
}

// Every gate between the size report and the two blocks, in debug mode so
// that the trace lines of each step show which steps ran.
TEST(ExtendedCheck, DpteAndDevicePathGates) {
    // The DPTE step when it goes through: pointer, sum, then the block. The cases with a bad
    // pointer stop after the first trace line, and those with a bad sum after the second.
    const std::string dpte_ok = T("ExtInfo.DPTE = F000:1000") + T("CheckSum = 0") + DPTE_BLOCK;
    // The DPTE step needs the EDD subset bit, an info_size that reaches the pointer (30 passes, 26
    // does not), a pointer other than 0000:0000 and FFFF:FFFF, and a sum of 0. The path step does
    // not depend on it. That one starts with an info_size of 66, or below that with Key BEDD and a
    // long enough Len: 44 is enough, 35 is not. The block itself then needs Key BEDD, whatever the
    // size.
    struct Case {
        const char* name;
        int bitmap;
        int info_size;
        json dpte;  // null: none returned
        json path;  // null: none returned
        std::string tail;
    } cases[] = {
        {"EDD subset bit clear", 0x0003, 74, valid_dpte(), path(44), path_traces("BEDD", 44, 0) + PATH_BLOCK},
        {"size 30 with the path filled", 0x0007, 30, valid_dpte(), path(44),
         dpte_ok + path_traces("BEDD", 44, 0) + SIZES + PATH_BLOCK},
        {"size 26: no DPTE step", 0x0007, 26, valid_dpte(), path(44), path_traces("BEDD", 44, 0) + SIZES + PATH_BLOCK},
        {"size 0", 0x0007, 0, valid_dpte(), path(44), path_traces("BEDD", 44, 0) + SIZES + PATH_BLOCK},
        {"size 30, no path", 0x0007, 30, valid_dpte(), nullptr, dpte_ok},
        {"size 65 with Key 0", 0x0007, 65, valid_dpte(), path(36, "valid", "0000"), dpte_ok},
        {"66-byte form", 0x0007, 66, valid_dpte(), path(36), dpte_ok + path_traces("BEDD", 36, 0) + PATH_BLOCK},
        {"66-byte form in 74", 0x0007, 74, valid_dpte(), path(36),
         dpte_ok + path_traces("BEDD", 36, 0) + SIZES + PATH_BLOCK},
        {"Len 44, checksum 5", 0x0007, 74, valid_dpte(), path(44, 5),
         dpte_ok + path_traces("BEDD", 44, 5) + NONZERO_SUM + PATH_BLOCK},
        {"Len 36, checksum 1", 0x0007, 66, valid_dpte(), path(36, "invalid"),
         dpte_ok + path_traces("BEDD", 36, 1) + NONZERO_SUM + PATH_BLOCK},
        {"Len 40, checksum 1", 0x0007, 74, valid_dpte(), path(40, "invalid"), dpte_ok + path_traces("BEDD", 40, 1)},
        {"Len 40, checksum 0", 0x0007, 74, valid_dpte(), path(40),
         dpte_ok + path_traces("BEDD", 40, 0) + SIZES + UNKNOWN_LEN + PATH_BLOCK},
        {"foreign Key", 0x0007, 66, valid_dpte(), path(36, "valid", "1234"), dpte_ok + path_traces("1234", 36, 0)},
        {"foreign Key, size 74", 0x0007, 74, valid_dpte(), path(44, "valid", "0000"), dpte_ok + path_traces("0000", 44, 0)},
        {"Len 0", 0x0007, 66, valid_dpte(), path(0), dpte_ok + path_traces("BEDD", 0, 0) + SIZES + UNKNOWN_LEN + PATH_BLOCK},
        {"Len 35, size 30", 0x0007, 30, valid_dpte(), path(35), dpte_ok},
        // Longer than the record: summed over the 44 bytes that exist.
        {"Len 60", 0x0007, 74, valid_dpte(), path(60), dpte_ok + path_traces("BEDD", 60, 0) + SIZES + PATH_BLOCK},
        {"Len 60, checksum 1", 0x0007, 74, valid_dpte(), path(60, "invalid"), dpte_ok + path_traces("BEDD", 60, 1)},
        {"Len 255", 0x0007, 74, valid_dpte(), path(255), dpte_ok + path_traces("BEDD", 255, 0) + SIZES + PATH_BLOCK},
        {"DPTE 0000:0000", 0x0007, 74, "0000:0000", path(44),
         T("ExtInfo.DPTE = 0000:0000") + path_traces("BEDD", 44, 0) + PATH_BLOCK},
        {"DPTE FFFF:FFFF", 0x0007, 74, "FFFF:FFFF", path(44),
         T("ExtInfo.DPTE = FFFF:FFFF") + path_traces("BEDD", 44, 0) + PATH_BLOCK},
        {"DPTE checksum 1", 0x0007, 74, [] { json d = valid_dpte(); d["checksum"] = "invalid"; return d; }(), path(44),
         T("ExtInfo.DPTE = F000:1000") + T("CheckSum = 1") + path_traces("BEDD", 44, 0) + PATH_BLOCK},
        {"DPTE checksum 200", 0x0007, 74, [] { json d = valid_dpte(); d["checksum"] = 200; return d; }(), path(44),
         T("ExtInfo.DPTE = F000:1000") + T("CheckSum = 200") + path_traces("BEDD", 44, 0) + PATH_BLOCK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json ext = {{"bitmap", c.bitmap}, {"info_size", c.info_size}};
        // A null leaves the key out of the machine, so the simulated BIOS returns no such part.
        // This differs from the cases that supply a table or path with bad contents.
        if (!c.dpte.is_null()) ext["dpte"] = c.dpte;
        if (!c.path.is_null()) ext["path"] = c.path;
        Outcome r = run_check(machine_with(ext), 0x80, true, debug_mode());
        // The lines above the size line are the subject of other tests and are cut off, so a
        // failure here points to one of the two steps.
        EXPECT_EQ(after_size_line(r.out), crlf(c.tail));
    }
}

// The version line, the bitmap in binary and one line per named subset
// bit; bits 4 to 15 show only in the binary.
TEST(ExtendedCheck, PresenceLines) {
    // The version byte is printed in hex and again as a name. 30h, 21h and 20h read as major and
    // minor digit, 01h is named 1.x, and the values 10h and 40h have no name. The bitmap 000Ah has
    // bits 1 and 3 set and so gets the second and fourth subset line, while FFF0h gets none.
    struct Case {
        int version;
        int bitmap;
        std::string lines;
    } cases[] = {
        {0x30, 0x0007, "INT 13 Extension Supported. Version = 30h (3.0)\n" + SUBSETS_0007},
        {0x21, 0x000F, "INT 13 Extension Supported. Version = 21h (2.1)\nInterfaceSupported = 0000000000001111b\n"
                       "  Extended disk access subset is supported(0)\n"
                       "  Removable drive control subset is supported(1)\n"
                       "  Enhanced disk drive (EDD) subset is supported(2)\n"
                       "  64-bit memory address extensions is supported(3)\n"},
        {0x01, 0x0001, "INT 13 Extension Supported. Version = 01h (1.x)\nInterfaceSupported = 0000000000000001b\n"
                       "  Extended disk access subset is supported(0)\n"},
        {0x20, 0x0000, "INT 13 Extension Supported. Version = 20h (2.0)\nInterfaceSupported = 0000000000000000b\n"},
        {0x10, 0xFFF0, "INT 13 Extension Supported. Version = 10h (Unknown)\nInterfaceSupported = 1111111111110000b\n"},
        {0x40, 0x000A, "INT 13 Extension Supported. Version = 40h (Unknown)\nInterfaceSupported = 0000000000001010b\n"
                       "  Removable drive control subset is supported(1)\n"
                       "  64-bit memory address extensions is supported(3)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // An info_size of 26 ends before the DPTE pointer, and no path is given, so the report
        // stops after the size line and can be compared as a whole.
        Outcome r = run_check(machine_with({{"version", c.version}, {"bitmap", c.bitmap}, {"info_size", 26}}), 0x80, true);
        EXPECT_EQ(r.out, crlf("\nDrive #128 (80h)\n" + c.lines + FIXED_DRIVE_FLAGS + SIZE_REPORT));
    }
}

// The flag lines of Ext_Flags: C, L and M only for a removable drive, I
// only when set, bits 8 to 15 only in the binary.
TEST(ExtendedCheck, FlagLines) {
    struct Case {
        int flags;
        std::string lines;
    } cases[] = {
        {0x0000, "Ext_Flags = 0000000000000000\n(D)DMA boundary errors may occur\n(T)CHS info not supplied\n"
                 "(V)Drive NOT supports write with verify\n(R)Drive is fixed(NOT removable)\n"},
        {0x00FF, "Ext_Flags = 0000000011111111\n(D)DMA boundary errors handled transparently\n(T)Valid CHS info\n"
                 "(V)Drive supports write with verify\n(R)Drive is removable\n"
                 " (C)Drive has change line support\n (L)Drive is lockable\n (M)No media in drive (max info)\n"
                 "(I)BIOS calls Int13h FN 50h to access the device\n"},
        {0x0004, "Ext_Flags = 0000000000000100\n(D)DMA boundary errors may occur\n(T)CHS info not supplied\n"
                 "(V)Drive NOT supports write with verify\n(R)Drive is removable\n"
                 " (C)No change line support\n (L)Drive is NOT lockable\n (M)Media in drive (current info)\n"},
        // C, L and M set on a fixed drive print nothing.
        {0x0072, "Ext_Flags = 0000000001110010\n(D)DMA boundary errors may occur\n(T)Valid CHS info\n"
                 "(V)Drive NOT supports write with verify\n(R)Drive is fixed(NOT removable)\n"},
        {0xFF89, "Ext_Flags = 1111111110001001\n(D)DMA boundary errors handled transparently\n(T)CHS info not supplied\n"
                 "(V)Drive supports write with verify\n(R)Drive is fixed(NOT removable)\n"
                 "(I)BIOS calls Int13h FN 50h to access the device\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Outcome r = run_check(machine_with({{"flags", c.flags}, {"info_size", 26}}), 0x80, true);
        // Bit 1, the T flag, also decides whether the size report prints cylinders, heads and
        // sectors.
        const bool geometry = (c.flags & 2) != 0;
        // Without valid geometry the expected report is the same text from its Sector Size line
        // on; the total comes from its own field and does not change.
        const std::string size = geometry ? SIZE_REPORT : SIZE_REPORT.substr(SIZE_REPORT.find("Sector Size"));
        EXPECT_EQ(r.out, crlf("\nDrive #128 (80h)\nINT 13 Extension Supported. Version = 30h (3.0)\n" + SUBSETS_0007 +
                              "Flags Value         IMLCVRTD\n" + c.lines + size));
    }
}

// Extensions absent or their parameters refused: the standard check
// follows; a refused AH=48h leaves the presence lines above its error.
TEST(ExtendedCheck, FailuresFallBackToTheStandardCheck) {
    // The text equals SIZE_REPORT because the drive has the same geometry by either way. Which way
    // was taken shows in the list of calls and in ext_in_use.
    const std::string standard = "Cylinders: 100\nHeads: 16\nSectors: 63\nSector Size: 512\n" + std::string(SIZE_HEADER) +
                                 "\n" + size_columns("100800", "51609600", "49.22", "0.0", "0.0") + "\n";
    const std::string presence = "INT 13 Extension Supported. Version = 30h (3.0)\n" + SUBSETS_0007;
    // Presence needs carry clear and BX = AA55h together; each of the first two cases breaks one
    // of them, and nothing is printed about extensions. For the parameters either sign of failure
    // is enough, so AH = AAh with carry clear is an error too.
    struct Case {
        const char* name;
        json answers;
        std::string lines;
        std::vector<int> functions;
    } cases[] = {
        {"presence: carry clear, BX still 55AAh", json::array({{{"ah", "41"}, {"return", {{"carry", false}, {"bx", "55AA"}}}}}),
         standard, {0x41, 0x08, 0x15}},
        {"presence: carry set with AA55h", json::array({{{"ah", "41"}, {"return", {{"carry", true}}}}}), standard,
         {0x41, 0x08, 0x15}},
        {"parameters: carry", json::array({{{"ah", "48"}, {"return", {{"carry", true}, {"ah", "01"}}}}}),
         presence + "*** Error by returning extension parameters, AH = 01h\n" + standard, {0x41, 0x48, 0x08, 0x15}},
        {"parameters: status without carry", json::array({{{"ah", "48"}, {"return", {{"carry", false}, {"ah", "AA"}}}}}),
         presence + "*** Error by returning extension parameters, AH = AAh\n" + standard, {0x41, 0x48, 0x08, 0x15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The simulated record is a full 74-byte one with a valid path, so any use of it after the
        // refusal would add lines that the comparison catches.
        Outcome r = run_check(machine_with({{"info_size", 74}, {"path", path(44)}}, c.answers), 0x80, true);
        EXPECT_EQ(r.out, crlf("\nDrive #128 (80h)\n" + c.lines));
        EXPECT_EQ(r.functions, c.functions);
        // The flag must be off after the fallback even though the presence check had already
        // succeeded in the last two cases.
        EXPECT_FALSE(ext_in_use);
    }
}

// An AH=48h that reports success and leaves the record exactly as preset
// (size word 74, zeros) gave no answer: one warning line after the call's
// other lines (its trace line before it, a handler-fault line after the
// call), then the failed call's error line and the standard check. A
// record written in part is reported as written (the 26-byte answers of
// RecordFilledByTheBiosInDebugMode).
TEST(ExtendedCheck, SuccessWithTheRecordAsPresetIsAFailedCall) {
    // The size comes from AH=08h here, as the call list below confirms; nothing of the preset
    // record may show in it.
    const std::string standard = "Cylinders: 100\nHeads: 16\nSectors: 63\nSector Size: 512\n" + std::string(SIZE_HEADER) +
                                 "\n" + size_columns("100800", "51609600", "49.22", "0.0", "0.0") + "\n";
    const std::string presence = "INT 13 Extension Supported. Version = 30h (3.0)\n" + SUBSETS_0007;
    // The error line prints AH = 00h because the call itself claimed success; the warning above it
    // gives the real reason.
    const std::string no_answer = "*** INT 13h AH=48h reported success but wrote nothing\n"
                                  "*** Error by returning extension parameters, AH = 00h\n";
    // AH=41h answered as by the BIOS behind the handler; AH=48h passed on
    // so that its answer goes elsewhere.
    const json passed_on = json::array({{{"ah", "41"}, {"return", {{"carry", false}, {"ax", "3000"}, {"bx", "AA55"}, {"cx", "0007"}}}},
                                        {{"ah", "48"}, {"return", {{"carry", false}, {"ah", "00"}}}}});
    // This drive has no "extensions". The presence answer is supplied by passed_on, with version
    // 30h and subsets 0007h to match the expected presence lines, and nothing fills the record for
    // AH=48h.
    json drive = {{"drive", "80"}, {"cylinders", 100}, {"heads", 16}, {"sectors", 63}};
    const json not_written = {{"bios", {{"drives", json::array({drive})}, {"answers", passed_on}}}};
    // A handler that writes the preset's own bytes (74, then zeros) and 16
    // bytes past them.
    drive["extensions"] = {{"info_size", 74}, {"flags", 0}, {"cylinders", 0}, {"heads", 0}, {"sectors", 0},
                           {"total", 0}, {"sector_size", 0}};
    // Writing past the buffer alone does not count as an answer. The 74 bytes inside it still
    // equal the preset, so the overrun line is printed first and the warning follows.
    drive["overruns"] = json::array({{{"ah", "48"}, {"bytes", 16}}});
    // Built from the changed drive. The machine not_written holds a copy made earlier, so the
    // extensions and the overrun added since do not reach it.
    const json preset_and_past = {{"bios", {{"drives", json::array({drive})}}}};
    struct Case {
        const char* name;
        json machine;
        Options options;
        std::string lines;
    } cases[] = {
        {"nothing written", not_written, Options{}, presence + no_answer + standard},
        {"nothing written, debug mode", not_written, debug_mode(),
         T("Extension Check...") + presence + T("Extension Parameters Check...") + no_answer +
             T("Standard Parameters Check...") + T("Drive Count = 1") + standard + T("Drive Type Check...")},
        {"the preset's bytes and an overrun", preset_and_past, Options{},
         presence + "*** INT 13h AH=48h wrote past the 74-byte buffer\n" + no_answer + standard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = run_check(c.machine, 0x80, true, c.options);
        EXPECT_EQ(r.out, crlf("\nDrive #128 (80h)\n" + c.lines));
        // AH=48h is made once and not repeated; the standard calls come after it.
        EXPECT_EQ(r.functions, (std::vector<int>{0x41, 0x48, 0x08, 0x15}));
        EXPECT_FALSE(ext_in_use);
    }
}

// What AH=48h returns lands in ext_info even when the trace of the call
// (a DOS commit of its own) comes between filling the registers and the
// call, and a total with its top bit set is negative in the size line.
TEST(ExtendedCheck, RecordFilledByTheBiosInDebugMode) {
    // With flags of 0 the geometry is not valid and its lines are not printed, so the cylinder
    // value can be checked in ext_info alone. The total, FFFFFFFFFFFFFFFFh, is -1 as a signed
    // 64-bit number.
    json ext = {{"info_size", 26}, {"flags", 0}, {"total", "FFFFFFFFFFFFFFFF"}, {"sector_size", 512},
                {"cylinders", "80000000"}, {"heads", 255}, {"sectors", 63}};
    Outcome r = run_check(machine_with(ext), 0x80, true, debug_mode());
    // ext_info is global and keeps the answer after the run, so the fields can be compared
    // directly.
    EXPECT_EQ(ext_info.total_sectors, -1);
    EXPECT_EQ(ext_info.cylinders, INT32_MIN);
    // -1 sector x 512 gives -512 bytes, and the smaller columns round to zero but keep their minus
    // sign.
    EXPECT_NE(r.out.find(crlf("Sector Size: 512\n" + std::string(SIZE_HEADER) + "\n" +
                              size_columns("-1", "-512", "-0.00", "-0.0", "-0.0") + "\n")),
              std::string::npos)
        << r.out;
}

}  // namespace

// The report blocks on their own: the DPTE block read in place, the
// device path block, the size report, and the ATA IDENTIFY line.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "geomchk/drive_report/device_path_report.h"
#include "geomchk/drive_report/dpte_report.h"
#include "geomchk/drive_report/size_report.h"
#include "tests/unit/drive_report_harness.h"

namespace {

using namespace drive_report_test;

// Splits at CRLF pairs. A bare line feed stays inside its line, and empty output gives no lines at
// all. Text after the last CRLF becomes an extra line with a marker, so a report that forgets its
// final line end fails the line count instead of passing unnoticed.
std::vector<std::string> lines_of(const std::string& out) {
    std::vector<std::string> lines;
    size_t from = 0;
    for (size_t at; (at = out.find("\r\n", from)) != std::string::npos; from = at + 2) lines.push_back(out.substr(from, at - from));
    if (from != out.size()) lines.push_back("<unterminated>" + out.substr(from));
    return lines;
}

// Describes a machine with nothing but some bytes placed in memory. The address is segment:offset
// in hex, and the bytes are hex pairs separated by blanks.
json machine_with_memory(const std::string& at, const std::string& hex) {
    return {{"memory", json::array({{{"at", at}, {"hex", hex}}})}};
}

// ---- DPTE block ---------------------------------------------------------

void dpte_at_2000_0010() {
    // The pointer has to name the same address that the test gives to machine_with_memory,
    // 2000:0010, or the report would read other memory than the case's table.
    ext_info.DPTE = make_far(0x2000, 0x0010);
    report_dpte();
}

// Words in the table are little-endian. In "translation type 1" the bytes 08 02 at offset 10 make
// the flags 0208h: bit 3 is set, so CHS Translation is Yes, and bits 9 and 10 hold 1, which prints
// as LBA assisted. In the device register E0h bit 4 is clear and bit 6 is set, hence Master with
// LBA.
TEST(DpteReport, FieldsOfTheTable) {
    struct Case {
        const char* name;
        const char* table;  // the 16 bytes (the checksum byte is not read)
        // Holds just the lines that matter to the case; the others are covered by the line count
        // and by other cases.
        std::map<int, std::string> lines;  // 1-based line number -> text
    } cases[] = {
        {"SeaBIOS first IDE disk", "F0 01 F6 03 E0 CB 0E 01 00 00 10 00 00 00 11 3B",
         {{2, "  I/O Port: 01F0h"}, {3, "  Control Port: 03F6h"}, {4, "  Device Register: 11100000b"},
          {5, "    Device(4): Master"}, {6, "    LBA(6): Yes"}, {7, "  IRQ Number: 14"},
          {8, "  MULTIPLE Block Count: 1"}, {11, "  Flags: 0000000000010000b"},
          {16, "    LBA Translation [Extended Interface](4): Yes"}, {25, "  Version: 11h"}}},
        {"slave with LBA", "70 01 76 03 50 00 0F 10 21 04 00 00 00 00 20 00",
         {{2, "  I/O Port: 0170h"}, {4, "  Device Register: 01010000b"}, {5, "    Device(4): Slave"},
          {6, "    LBA(6): Yes"}, {9, "  DMA Mode(High Nibble)/ISA Channel(Low Nibble): 21h"},
          {10, "  PIO Mode: 04h"}, {25, "  Version: 20h"}}},
        {"all zero", "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
         {{2, "  I/O Port: 0000h"}, {4, "  Device Register: 00000000b"}, {5, "    Device(4): Master"},
          {6, "    LBA(6): No"}, {7, "  IRQ Number: 0"}, {8, "  MULTIPLE Block Count: 0"},
          {21, "    CHS Translation Type [when CHS Translation is Yes] (9,10): Bit-shift"}}},
        // The whole byte, not its low nibble.
        {"IRQ above 15", "00 00 00 00 00 00 8E FF 00 00 00 00 00 00 00 00",
         {{7, "  IRQ Number: 142"}, {8, "  MULTIPLE Block Count: 255"}}},
        {"translation type 1", "00 00 00 00 00 00 00 00 00 00 08 02 00 00 00 00",
         {{15, "    CHS Translation [Conventional Interface](3): Yes"},
          {21, "    CHS Translation Type [when CHS Translation is Yes] (9,10): LBA assisted"}}},
        // The type is printed whatever bit 3 says.
        {"translation type 2", "00 00 00 00 00 00 00 00 00 00 00 04 00 00 00 00",
         {{15, "    CHS Translation [Conventional Interface](3): No"},
          {21, "    CHS Translation Type [when CHS Translation is Yes] (9,10): Reserved(2)"}}},
        {"translation type 3", "00 00 00 00 00 00 00 00 00 00 00 06 00 00 00 00",
         {{21, "    CHS Translation Type [when CHS Translation is Yes] (9,10): Vendor specific"}}},
        {"bits 11 to 13", "00 00 00 00 00 00 00 00 00 00 00 38 00 00 00 00",
         {{11, "  Flags: 0011100000000000b"}, {22, "    Ultra DMA [and DMA field Valid](11): Yes"},
          {23, "    HPA Active(12): Yes"}, {24, "    48-bit LBA(13): Yes"}}},
        // Bits 14 and 15 have no line of their own.
        {"bits 14 and 15", "00 00 00 00 00 00 00 00 00 00 00 C0 00 00 00 00",
         {{11, "  Flags: 1100000000000000b"}, {22, "    Ultra DMA [and DMA field Valid](11): No"},
          {23, "    HPA Active(12): No"}, {24, "    48-bit LBA(13): No"}}},
        {"bits 0 to 8", "00 00 00 00 00 00 00 00 00 00 FF 01 00 00 00 00",
         {{12, "    PIO>0 [and PIO field Valid](0): Yes"}, {13, "    MW DMA [and DMA field Valid](1): Yes"},
          {14, "    ATA R/W MULTIPLE [and MULTIPLE field Valid](2): Yes"},
          {17, "    Removeable Media(5): Yes"}, {18, "    ATAPI Device(6): Yes"},
          {19, "    Host 32-bit wide data tranfers(7): Yes"},
          {20, "    ATAPI Ready for PACKET Command Interrupt(8): Yes"},
          {21, "    CHS Translation Type [when CHS Translation is Yes] (9,10): Bit-shift"},
          {22, "    Ultra DMA [and DMA field Valid](11): No"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcome r = run_body(machine_with_memory("2000:0010", c.table), {}, dpte_at_2000_0010);
        std::vector<std::string> lines = lines_of(r.out);
        // The count must be right before the loop below indexes the lines, since the highest
        // number used is 25. ASSERT leaves the test here, where EXPECT would go on and read past
        // the vector.
        ASSERT_EQ(lines.size(), 25u);
        EXPECT_EQ(lines[0], "DPTE Info:");
        for (const auto& [number, text] : c.lines) EXPECT_EQ(lines[number - 1], text) << "line " << number;
        // The block is made from memory alone, so the call log must show no disk call.
        EXPECT_TRUE(r.calls.find("INT 13h") == std::string::npos);
    }
}

// The table is read where the BIOS keeps it, at the moment of the report.
void report_twice_with_a_change_between() {
    // First of three reports in one body. They share the machine's memory, so a change made
    // between them is visible to the later ones.
    ext_info.DPTE = make_far(0x2000, 0x0010);
    report_dpte();
    const uint8_t irq = 0x0B;
    const uint8_t zero = 0x00;
    // Offset 0016h is byte 6 of the table at 0010h, the IRQ number. It goes from 0Eh to 0Bh, so
    // the second report must print 11 instead of 14.
    far_write_block(make_far(0x2000, 0x0016), &irq, 1);
    far_write_block(make_far(0x2000, 0x0020), &zero, 1);  // past the table: not read
    // The address is the same as for the first report. A report that kept its earlier reading for
    // a known address would print IRQ 14 again.
    ext_info.DPTE = make_far(0x2000, 0x0010);
    report_dpte();
    // The same bytes at another address.
    ext_info.DPTE = make_far(0x2001, 0x0000);
    // 2001:0000 and 2000:0010 are the same linear address, 20010h, so this report must show the
    // changed IRQ and the unchanged I/O port.
    report_dpte();
}

TEST(DpteReport, ReadsInPlaceEveryTime) {
    Outcome r = run_body(machine_with_memory("2000:0010", "F0 01 F6 03 E0 CB 0E 01 00 00 10 00 00 00 11 3B"), {},
                         report_twice_with_a_change_between);
    std::vector<std::string> lines = lines_of(r.out);
    // Three blocks of 25 lines. The second starts at index 25 and the third at index 50, and index
    // 6 within a block is its IRQ line.
    ASSERT_EQ(lines.size(), 75u);
    EXPECT_EQ(lines[6], "  IRQ Number: 14");
    EXPECT_EQ(lines[25 + 6], "  IRQ Number: 11");
    EXPECT_EQ(lines[50 + 6], "  IRQ Number: 11");
    EXPECT_EQ(lines[50 + 1], "  I/O Port: 01F0h");
}

// ---- Device path block --------------------------------------------------

struct PathFields {
    // Kept as std::string because the fields may contain NUL bytes, which a C string would end at.
    std::string host_bus;
    std::string interface_type;
};

// The body handed to run_body takes no arguments, so the case's input reaches it through this
// static. It must be assigned before run_body is called, and it keeps its value until the next
// assignment.
PathFields& path_fields() {
    static PathFields fields;
    return fields;
}

void device_path_from_fields() {
    // Copies as many characters as the field has and adds no terminator. A string shorter than the
    // field makes at() throw instead of leaving bytes of an earlier case in the record.
    for (size_t i = 0; i < sizeof ext_info.host_bus; ++i) ext_info.host_bus[i] = path_fields().host_bus.at(i);
    for (size_t i = 0; i < sizeof ext_info.interface_type; ++i) ext_info.interface_type[i] = path_fields().interface_type.at(i);
    report_device_path();
}

// Blanks, tabs and NULs are trimmed at both ends, while those between other characters stay, as in
// A B NUL C. The s suffix on the literals matters: without it the strings would end at their first
// NUL.
TEST(DevicePathReport, TrimmedFieldsWithoutQuotes) {
    using namespace std::string_literals;
    struct Case {
        std::string host_bus, interface_type;  // exactly 4 and 8 bytes
        std::string lines;
    } cases[] = {
        {"PCI ", "ATA     ", "Device Path Info:\n  Host Bus: PCI\n  Interface Bus: ATA\n"},
        {"ISA ", "SCSI    ", "Device Path Info:\n  Host Bus: ISA\n  Interface Bus: SCSI\n"},
        {"\0\0\0\0"s, "\0\0\0\0\0\0\0\0"s, "Device Path Info:\n  Host Bus: \n  Interface Bus: \n"},
        {"    ", "\t \0ATA\0 \t"s, "Device Path Info:\n  Host Bus: \n  Interface Bus: ATA\n"},
        {"PCIX", "A B\0C   "s, "Device Path Info:\n  Host Bus: PCIX\n  Interface Bus: A B\0C\n"s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        // The whole struct is replaced, so no field of the previous case is carried over.
        path_fields() = PathFields{c.host_bus, c.interface_type};
        EXPECT_EQ(run_body(json::object(), {}, device_path_from_fields).out, crlf(c.lines));
    }
}

// ---- Size report --------------------------------------------------------

struct SizeInput {
    // The part of ext_info that the size cases vary. The 32-bit and 64-bit fields are signed here,
    // so a value with its top bit set is written as the negative number the report is expected to
    // print.
    uint16_t flags;
    int32_t cylinders, heads, sectors;
    int64_t total;
    uint16_t sector_size;
};

// Passes the case's values to size_report_of_input in the same way as path_fields does for the
// device path; assign it before run_body.
SizeInput& size_input() {
    static SizeInput input;
    return input;
}

// The record is filled inside the body, right before the report, so that nothing run_body does
// beforehand can replace these values.
void size_report_of_input() {
    ext_info.Ext_Flags = size_input().flags;
    ext_info.cylinders = size_input().cylinders;
    ext_info.heads = size_input().heads;
    ext_info.sectors_per_track = size_input().sectors;
    ext_info.total_sectors = size_input().total;
    ext_info.sector_size = size_input().sector_size;
    report_size(0x80);
}

// The columns are sectors, bytes, and the byte count divided by 1024 twice, three and four times.
// For 1024 x 255 x 63 = 16450560 sectors of 512 bytes that is 8422686720 bytes, 8032.50 and 7.8,
// with 0.0 in the last column.
TEST(SizeReport, GeometryLinesAndSizeLine) {
    const std::string header = std::string(SIZE_HEADER) + "\n";
    // The expected numbers of the 80-bit case keep 18 significant digits and fill up with zeros.
    // The total is 2 to the 63rd, which ends in 808, but prints ending in 810; the exact byte
    // count 604453686435277732577280 prints as 604453686435277733000000. Change these texts only
    // together with the way the report formats its numbers.
    struct Case {
        const char* name;
        SizeInput input;
        std::string lines;
    } cases[] = {
        {"geometry valid", {0x0002, 1024, 255, 63, 16450560, 512},
         "Cylinders: 1024\nHeads: 255\nSectors: 63\nSector Size: 512\n" + header +
             "        16450560         8422686720         8032.50         7.8      0.0\n"},
        // Only bit 1 decides; the values are printed as they are.
        {"geometry not valid", {0x00FD, 16383, 16, 63, 41943047, 512},
         "Sector Size: 512\n" + header + size_columns("41943047", "21474840064", "20480.00", "20.0", "0.0") + "\n"},
        {"fields with the top bit set", {0x0002, INT32_MIN, -1, -63, -1, 512},
         "Cylinders: -2147483648\nHeads: -1\nSectors: -63\nSector Size: 512\n" + header +
             size_columns("-1", "-512", "-0.00", "-0.0", "-0.0") + "\n"},
        // The byte count takes the record's sector size.
        {"4096-byte sectors", {0x0000, 0, 0, 0, 4294967296, 4096},
         "Sector Size: 4096\n" + header + "      4294967296     17592186044416     16777216.00     16384.0     16.0\n"},
        {"no sector size", {0x0000, 0, 0, 0, 1000, 0},
         "Sector Size: 0\n" + header + size_columns("1000", "0", "0.00", "0.0", "0.0") + "\n"},
        {"largest sector size", {0x0000, 0, 0, 0, 65536, 65535},
         "Sector Size: 65535\n" + header + size_columns("65536", "4294901760", "4095.94", "4.0", "0.0") + "\n"},
        // A 16-digit total widens its field; the header stays.
        {"sixteen digits", {0x0000, 0, 0, 0, 1000000000000000, 1},
         "Sector Size: 1\n" + header + " 1000000000000000   1000000000000000    953674316.41    931322.6    909.5\n"},
        // The most negative total times the largest size needs 80 bits.
        {"80-bit byte count", {0x0000, 0, 0, 0, INT64_MIN, 65535},
         "Sector Size: 65535\n" + header +
             size_columns("-9223372036854775810", "-604453686435277733000000", "-576451956210401280.00",
                          "-562941363486720.0", "-549747425280.0") +
             "\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_input() = c.input;
        // An empty machine is enough here: the numbers come from ext_info, and with default
        // options no search of the disk follows.
        EXPECT_EQ(run_body(json::object(), {}, size_report_of_input).out, crlf(c.lines));
    }
}

// The Real Size Check runs only with /S and a sector size; a search that
// finds the reported size adds nothing but its trace line.
TEST(SizeReport, RealSizeCheckNeedsASectorSize) {
    // Debug mode is on because the check announces itself with a trace line. That line shows
    // whether the check started, even when it finds nothing to report.
    Options search;
    search.hidden_search = true;
    search.debug = true;
    const std::string header = std::string(SIZE_HEADER) + "\n";

    // With a sector size of 0 the whole output is compared, so a trace line of the Real Size Check
    // at the end would fail the test.
    size_input() = SizeInput{0x0000, 0, 0, 0, 1000, 0};
    EXPECT_EQ(run_body(json::object(), search, size_report_of_input).out,
              crlf("Sector Size: 0\n" + header + size_columns("1000", "0", "0.00", "0.0", "0.0") + "\n"));

    // The same total with 512-byte sectors passes the gate: 1000 x 512 = 512000 bytes, or 0.49 in
    // the third column.
    size_input() = SizeInput{0x0000, 0, 0, 0, 1000, 512};
    const std::string out = run_body(json::object(), search, size_report_of_input).out;
    const std::string start = crlf("Sector Size: 512\n" + header + size_columns("1000", "512000", "0.49", "0.0", "0.0") +
                                   "\nDebug -> Real Size Check...\n");
    // Compares the beginning of the output, up to the trace line; what the search prints after it
    // is left open. If the output is shorter than expected, substr returns what there is and the
    // comparison shows it.
    EXPECT_EQ(out.substr(0, start.size()), start);
}

// With /S the search runs after the size line; a disk that holds more
// than the BIOS reports gets a second size line and the difference.
TEST(SizeReport, RealSizeCheckReportsHiddenSectors) {
    // Common to both cases, because the BIOS reports the same total whatever the medium really
    // holds.
    const std::string report = "Sector Size: 512\n" + std::string(SIZE_HEADER) + "\n" +
                               "        16450560         8422686720         8032.50         7.8      0.0\n";
    // In the second case the medium has 16452608 - 16450560 = 2048 sectors more than reported. At
    // 512 bytes each that is exactly 1048576 bytes, so the third column rises from 8032.50 to
    // 8033.50 while the rounded ones stay the same.
    struct Case {
        const char* name;
        long long real_sectors;
        std::string tail;
    } cases[] = {
        {"as reported", 16450560, ""},
        {"2048 hidden", 16452608,
         "Real found size differs from reported by INT13h handler:\n"
         "        16452608         8423735296         8033.50         7.8      0.0\n"
         "Delta = 2048 Sector(s)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two sizes are given separately: "total" is what AH=48h reports and "media" is how far
        // the disk really reaches. Flags of 0 mark the geometry as not valid, so the size report
        // begins directly with its Sector Size line.
        json drive = {{"drive", "80"},
                      {"cylinders", 1024},
                      {"heads", 255},
                      {"sectors", 63},
                      {"extensions", {{"flags", 0}, {"total", 16450560}, {"info_size", 26}}},
                      {"media", {{"sectors", c.real_sectors}}}};
        Options o;
        o.hidden_search = true;
        Outcome r = run_check({{"bios", {{"drives", json::array({drive})}}}}, 0x80, true, o);
        // Cuts off the drive heading and the lines of the extension check, which are not the
        // subject here. The ASSERT below is needed because substr throws when given npos.
        const size_t at = r.out.find("Sector Size");
        ASSERT_NE(at, std::string::npos) << r.out;
        EXPECT_EQ(r.out.substr(at), crlf(report + c.tail));
    }
}

// ---- ATA IDENTIFY line --------------------------------------------------

json identify_machine(json identify, json answers = json::array()) {
    json drive = {{"drive", "80"}, {"cylinders", 10}, {"heads", 2}, {"sectors", 9}};
    if (!identify.is_null()) drive["identify"] = identify;
    return {{"bios", {{"drives", json::array({drive})}, {"answers", answers}}}};
}

// Returns what follows the size line. The marker is built from the geometry in identify_machine:
// 180 sectors x 512 = 92160 bytes, 0.09 in the third column. Change both together; otherwise each
// test using this gets the placeholder text and fails.
std::string identify_line(const Outcome& r) {
    const std::string marker = crlf(size_columns("180", "92160", "0.09", "0.0", "0.0") + "\n");
    const size_t at = r.out.find(marker);
    return at == std::string::npos ? "<no size line>" : r.out.substr(at + marker.size());
}

// Filler to reach a field by its byte offset. Every byte is followed by a blank, so more hex can
// be appended directly: 54 zero bytes lead to word 27, where the model begins.
std::string zero_bytes(int count) {
    std::string hex;
    for (int i = 0; i < count; ++i) hex += "00 ";
    return hex;
}

TEST(AtaIdentify, ReportLine) {
    using namespace std::string_literals;
    // Covers the order of bytes, the trimming of the three texts and the answers that count as
    // empty. The lengths 40, 20 and 8 in the mixed case are the full widths of model, serial
    // number and firmware revision, since FFh is not trimmed.
    struct Case {
        const char* name;
        json identify;
        std::string line;  // without debug
    } cases[] = {
        {"blank-padded texts", {{"model", "QEMU HARDDISK"}, {"serial", "QM00001"}, {"firmware", "2.5+"}},
         "ATA Model: \"QEMU HARDDISK\", S/N: \"QM00001\", Rev: \"2.5+\"\n"},
        // Memory order 42h 41h 44h 43h reads ABCD once each word is swapped.
        {"swapped pairs", {{"bytes", zero_bytes(54) + "42 41 44 43"}},
         "ATA Model: \"ABCD\", S/N: \"\", Rev: \"\"\n"},
        {"leading blanks of the serial", {{"serial", "     WD-123"}, {"model", "DISK  MODEL"}},
         "ATA Model: \"DISK  MODEL\", S/N: \"WD-123\", Rev: \"\"\n"},
        {"fields that trim to nothing", {{"model", ""}, {"serial", ""}, {"firmware", ""}},
         "ATA Model: \"\", S/N: \"\", Rev: \"\"\n"},
        // 00h and FFh mixed count as data; the fields hold only FFh here.
        {"00h and FFh mixed", {{"fill", "FF"}, {"bytes", "00 00"}},
         "ATA Model: \""s + std::string(40, '\xFF') + "\", S/N: \"" + std::string(20, '\xFF') + "\", Rev: \"" +
             std::string(8, '\xFF') + "\"\n"},
        // Control characters inside a field reach the output unchanged.
        {"NUL inside the model", {{"bytes", zero_bytes(54) + "00 41 00 42"}},
         "ATA Model: \"A\0B\", S/N: \"\", Rev: \"\"\n"s},
        // 512 bytes of 00h are the cleared buffer as it was handed over:
        // no answer, whatever the handler did.
        {"all 00h", {{"fill", "00"}}, "*** INT 13h AH=25h reported success but wrote nothing\n"},
        {"all FFh", {{"fill", "FF"}}, ""},
        {"call not answered", nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Options a;
        // Turning the extensions off sends the drive through the standard check, which takes its
        // size from the CHS values. That yields the size line identify_line looks for, and leaves
        // AH=41h and AH=48h out of the call list below.
        a.ext_disabled = true;
        a.ata_identify = true;
        Outcome r = run_check(identify_machine(c.identify), 0x80, true, a);
        EXPECT_EQ(identify_line(r), crlf(c.line));
        // The IDENTIFY call is made in every case, including those that print no line, so a
        // missing line comes from the answer and not from a skipped call.
        EXPECT_EQ(r.functions, (std::vector<int>{0x08, 0x15, 0x25}));
    }
}

// Four ways to get no usable data, told apart by their output: data of FFh only leaves a trace
// line, a success without data leaves the warning, and a refusal by carry or by status leaves
// neither.
TEST(AtaIdentify, EmptyDataLeavesATraceLineInDebugMode) {
    Options a;
    a.ext_disabled = true;
    a.ata_identify = true;
    a.debug = true;
    Outcome r = run_check(identify_machine({{"fill", "FF"}}), 0x80, true, a);
    EXPECT_EQ(identify_line(r), crlf("Debug -> Drive Type Check...\nDebug -> ATA IDENTIFY Check...\n"
                                     "Debug -> ATA IDENTIFY Bad (00h or FFh only)\n"));
    // A success that leaves the cleared buffer as it was is no answer: the
    // warning after the call's trace line, and no report (the path of a
    // failed call), whether the handler wrote zeros or nothing at all.
    const std::string no_answer = "Debug -> Drive Type Check...\nDebug -> ATA IDENTIFY Check...\n"
                                  "*** INT 13h AH=25h reported success but wrote nothing\n";
    EXPECT_EQ(identify_line(run_check(identify_machine({{"fill", "00"}}), 0x80, true, a)), crlf(no_answer));
    // Carry clear and AH = 00h is a success by both signs, yet no data is supplied, so the buffer
    // stays as it was cleared.
    const json success = json::array({{{"ah", "25"}, {"return", {{"carry", false}, {"ah", "00"}}}}});
    EXPECT_EQ(identify_line(run_check(identify_machine(nullptr, success), 0x80, true, a)), crlf(no_answer));
    // A refused call prints nothing, not even that line.
    for (json answer : {json{{"carry", true}, {"ah", "00"}}, json{{"carry", false}, {"ah", "01"}}}) {
        // Either sign of failure is enough by itself: carry set with AH = 00h, or carry clear with
        // AH = 01h. The drive does have a model text, so the missing line is due to the refusal
        // and not to an empty answer.
        Outcome r = run_check(identify_machine({{"model", "M"}}, json::array({{{"ah", "25"}, {"return", answer}}})), 0x80,
                              true, a);
        EXPECT_EQ(identify_line(r), crlf("Debug -> Drive Type Check...\nDebug -> ATA IDENTIFY Check...\n"));
    }
}

// Only words 10-19 and 23-46 are swapped; words 20-22 and the rest of the
// data stay as the BIOS wrote them.
TEST(AtaIdentify, SwapsOnlyTheCharacterFields) {
    // Gives byte i the value 7i + 1, cut to eight bits. Neighbouring bytes always differ, so a
    // pair that was swapped by mistake, or not swapped when it should be, cannot go unnoticed.
    std::string hex;
    for (int i = 0; i < 512; ++i) {
        // Exactly large enough for two hex digits, the blank and the terminating NUL; the mask
        // keeps the number to two digits.
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", (i * 7 + 1) & 0xFF);
        hex += b;
    }
    Options a;
    a.ext_disabled = true;
    a.ata_identify = true;
    // The printed report is ignored; the check below reads the global identify_buffer, which still
    // holds the data after the run.
    run_check(identify_machine({{"bytes", hex}}), 0x80, true, a);
    for (int i = 0; i < 512; ++i) {
        // The word ranges as bytes: words 10 to 19 are bytes 20 to 39, and words 23 to 46 are
        // bytes 46 to 93.
        const bool character_field = (i >= 20 && i < 40) || (i >= 46 && i < 94);
        // Flipping the lowest bit gives the other byte of the word. Byte 20 must hold what was
        // written as byte 21, 21 x 7 + 1 = 148, and byte 21 what was written as byte 20, 141.
        const int source = character_field ? (i ^ 1) : i;
        EXPECT_EQ(identify_buffer.bytes[i], (source * 7 + 1) & 0xFF) << "byte " << i;
    }
}

}  // namespace

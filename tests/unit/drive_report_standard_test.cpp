// The drive check sequence on the standard path: the header line, the
// AH=08h fill and its size report, the drive-count test in strict and
// non-strict mode, the AH=15h cross-check, the failures that end the
// check, and how one register block is carried from call to call.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "geomchk/drive_report/edd_version.h"
#include "tests/unit/drive_report_harness.h"

namespace {

using namespace drive_report_test;

json machine(json drives, json answers = json::array()) {
    json bios = {{"drives", drives}, {"answers", answers}};
    return json{{"bios", bios}};
}

json hard_disk(int number, int cylinders, int heads, int sectors) {
    return json{{"drive", number}, {"cylinders", cylinders}, {"heads", heads}, {"sectors", sectors}};
}


TEST(EddVersionName, NamesTheKnownVersions) {
    const std::map<int, std::string> cases = {
        {0x01, "1.x"},     {0x20, "2.0"},     {0x21, "2.1"},     {0x30, "3.0"},     {0x00, "Unknown"},
        {0x10, "Unknown"}, {0x22, "Unknown"}, {0x40, "Unknown"}, {0xFF, "Unknown"},
    };
    for (const auto& [version, name] : cases) EXPECT_EQ(std::string(edd_version_name(static_cast<uint8_t>(version))), name);
}

TEST(DriveHeader, DecimalThenHex) {
    json m = machine(json::array({hard_disk(0, 80, 2, 18)}), json::array({{{"ah", "08"}, {"return", {{"carry", true}, {"ah", "01"}}}}}));
    EXPECT_EQ(run_check(m, 0x00, false, {true}).out, crlf("\nDrive #0 (00h)\n*** Error by returning parameters, AH = 01h\n"));
    EXPECT_EQ(run_check(m, 0x80, false, {true}).out, crlf("\nDrive #128 (80h)\n*** Error by returning parameters, AH = 01h\n"));
    EXPECT_EQ(run_check(m, 0xFF, false, {true}).out, crlf("\nDrive #255 (FFh)\n*** Error by returning parameters, AH = 01h\n"));
}

// The fill from AH=08h: heads DH+1, cylinders from CH and CL bits 6-7,
// sectors CL bits 0-5, total their product, always 512-byte sectors.
TEST(StandardParameters, FillsGeometryFromTheAnswer) {
    struct Case {
        const char* name;
        int cylinders, heads, sectors;  // what AH=08h describes
        std::string geometry_lines;
        std::string size_line;
    } cases[] = {
        {"plain", 1024, 16, 63, "Cylinders: 1024\nHeads: 16\nSectors: 63\n",
         size_columns("1032192", "528482304", "504.00", "0.5", "0.0")},
        // DH = FFh is 256 heads; CH = FFh and CL bits 6-7 set are 1024 cylinders.
        {"256 heads", 1024, 256, 63, "Cylinders: 1024\nHeads: 256\nSectors: 63\n",
         size_columns("16515072", "8455716864", "8064.00", "7.9", "0.0")},
        {"one cylinder", 1, 1, 1, "Cylinders: 1\nHeads: 1\nSectors: 1\n",
         size_columns("1", "512", "0.00", "0.0", "0.0")},
        // Sector bits all 0: no sectors and a total of 0.
        {"no sectors", 615, 4, 0, "Cylinders: 615\nHeads: 4\nSectors: 0\n",
         size_columns("0", "0", "0.00", "0.0", "0.0")},
        // The model reports cylinders modulo 1024, as DOSBox does.
        {"wrapped", 1984, 16, 63, "Cylinders: 960\nHeads: 16\nSectors: 63\n",
         size_columns("967680", "495452160", "472.50", "0.5", "0.0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json m = machine(json::array({hard_disk(0x80, c.cylinders, c.heads, c.sectors)}));
        Outcome o = run_check(m, 0x80, true);
        EXPECT_EQ(o.out, crlf("\nDrive #128 (80h)\n" + c.geometry_lines + "Sector Size: 512\n" + SIZE_HEADER + "\n" +
                              c.size_line + "\n"));
        EXPECT_EQ(ext_info.Ext_Flags, 0x0002);
        EXPECT_EQ(ext_info.info_size, 0);
        EXPECT_EQ(ext_info.sector_size, 512);
        EXPECT_FALSE(ext_in_use);
    }
}

// The standard fill sets every field it does not name to 0, whatever a
// failed extended call left in the record.
TEST(StandardParameters, FillClearsWhatTheExtendedCallLeft) {
    json drive = hard_disk(0x80, 100, 16, 63);
    drive["extensions"] = {{"info_size", 74},
                           {"dpte", "1234:5678"},
                           {"path", {{"host_bus", "PCI"}, {"interface_type", "ATA"}}},
                           {"flags", "00FF"},
                           {"sector_size", 4096}};
    json m = machine(json::array({drive}), json::array({{{"ah", "48"}, {"return", {{"carry", true}, {"ah", "01"}}}}}));
    Outcome o = run_check(m, 0x80, true);
    EXPECT_NE(o.out.find("*** Error by returning extension parameters, AH = 01h\r\nCylinders: 100\r\n"), std::string::npos);
    EXPECT_EQ(ext_info.info_size, 0);
    EXPECT_EQ(ext_info.Ext_Flags, 0x0002);
    EXPECT_EQ(ext_info.DPTE.segment, 0);
    EXPECT_EQ(ext_info.DPTE.offset, 0);
    EXPECT_EQ(ext_info.Key, 0);
    EXPECT_EQ(ext_info.Len, 0);
    EXPECT_EQ(ext_info.host_bus[0], 0);
    EXPECT_EQ(ext_info.sector_size, 512);
    EXPECT_EQ(ext_info.total_sectors, 100 * 16 * 63);
}

// (drive AND 7Fh) + 1 against the count AH=08h returns in DL.
TEST(StandardParameters, DriveCountStrictAndNot) {
    const std::string geometry = "Cylinders: 10\nHeads: 2\nSectors: 9\nSector Size: 512\n" + std::string(SIZE_HEADER) +
                                 "\n" + size_columns("180", "92160", "0.09", "0.0", "0.0") + "\n";
    struct Case {
        const char* name;
        uint8_t drive;
        int hard_disk_count;
        bool strict;
        std::string after_header;
        std::vector<int> functions;
    } cases[] = {
        {"81h of 2, strict", 0x81, 2, true, geometry, {0x08, 0x15, 0x25}},
        {"81h of 1, named", 0x81, 1, false, "*** Warning - Drive Number exceeds Drive Count\n" + geometry,
         {0x08, 0x15, 0x25}},
        {"81h of 1, strict", 0x81, 1, true, "*** Error - Drive Number exceeds Drive Count\n", {0x08}},
        {"80h of 0, named", 0x80, 0, false, "*** Warning - Drive Number exceeds Drive Count\n" + geometry,
         {0x08, 0x15, 0x25}},
        {"80h of 0, strict", 0x80, 0, true, "*** Error - Drive Number exceeds Drive Count\n", {0x08}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json m = machine(json::array({hard_disk(c.drive, 10, 2, 9)}));
        m["bios"]["hard_disk_count"] = c.hard_disk_count;
        Options o;
        o.ext_disabled = true;
        o.ata_identify = true;
        Outcome r = run_check(m, c.drive, c.strict, o);
        const std::string header = c.drive == 0x80 ? "\nDrive #128 (80h)\n" : "\nDrive #129 (81h)\n";
        EXPECT_EQ(r.out, crlf(header + c.after_header));
        EXPECT_EQ(r.functions, c.functions);
    }
}

// A failed AH=08h ends the drive's check: no fill, no size report, no
// AH=15h, no ATA IDENTIFY even when /A asks for it; the next drive is
// checked normally.
TEST(StandardParameters, FailedCallEndsTheCheck) {
    struct Case {
        const char* name;
        json answer;
        const char* line;
    } cases[] = {
        {"carry", {{"carry", true}, {"ah", "07"}}, "*** Error by returning parameters, AH = 07h\n"},
        {"status without carry", {{"carry", false}, {"ah", "01"}}, "*** Error by returning parameters, AH = 01h\n"},
        {"carry with status 0", {{"carry", true}, {"ah", "00"}}, "*** Error by returning parameters, AH = 00h\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json drive80 = hard_disk(0x80, 10, 2, 9);
        drive80["identify"] = {{"model", "FIRST"}};
        json drive81 = hard_disk(0x81, 10, 2, 9);
        drive81["identify"] = {{"model", "SECOND"}};
        json m = machine(json::array({drive80, drive81}), json::array({{{"ah", "08"}, {"drive", "80"}, {"return", c.answer}}}));
        Options o;
        o.ata_identify = true;
        Outcome r = run_check(m, {0x80, 0x81}, true, o);
        EXPECT_EQ(r.out, crlf(std::string("\nDrive #128 (80h)\n") + c.line + "\nDrive #129 (81h)\n" +
                              "Cylinders: 10\nHeads: 2\nSectors: 9\nSector Size: 512\n" + SIZE_HEADER + "\n" +
                              size_columns("180", "92160", "0.09", "0.0", "0.0") + "\n" +
                              "ATA Model: \"SECOND\", S/N: \"\", Rev: \"\"\n"));
        // 41h (absent), 08h for 80h; then 41h, 08h, 15h, 25h for 81h.
        EXPECT_EQ(r.functions, (std::vector<int>{0x41, 0x08, 0x41, 0x08, 0x15, 0x25}));
    }
}

// AH=15h is compared only for a fixed disk (AH=03h) that changed CX from
// FFFFh with carry clear; a different count prints the two lines and the
// size line of that count, under the fill's own size line.
TEST(DriveTypeCheck, ComparesOnlyAFixedDiskCount) {
    const std::string report = "\nDrive #128 (80h)\nCylinders: 1024\nHeads: 16\nSectors: 63\nSector Size: 512\n" +
                               std::string(SIZE_HEADER) + "\n" +
                               size_columns("1032192", "528482304", "504.00", "0.5", "0.0") + "\n";
    const std::string mismatch = "INT 13h, AH=15h (Drive Type) size differ from reported by\n"
                                 "INT 13h, AH=08h (Parameters):\n";
    struct Case {
        const char* name;
        json drive_type;  // null: the function is not modelled
        json answer;      // null: no scripted answer
        std::string tail;
    } cases[] = {
        {"equal", {{"type", 3}, {"sectors", 1032192}}, nullptr, ""},
        {"one cylinder short", {{"type", 3}, {"sectors", 1031184}}, nullptr,
         mismatch + size_columns("1031184", "527966208", "503.51", "0.5", "0.0") + "\n"},
        {"larger", {{"type", 3}, {"sectors", 2000003}}, nullptr,
         mismatch + size_columns("2000003", "1024001536", "976.56", "1.0", "0.0") + "\n"},
        // CX:DX read unsigned: FFFEh:FFFFh is 4294901759, not negative.
        {"top bit of CX set", {{"type", 3}, {"sectors", "FFFEFFFF"}}, nullptr,
         mismatch + size_columns("4294901759", "2198989700608", "2097120.00", "2048.0", "2.0") + "\n"},
        // CX = FFFFh is never compared, even when it holds a real count.
        {"count with CX FFFFh", {{"type", 3}, {"sectors", "FFFF0000"}}, nullptr, ""},
        {"zero count", {{"type", 3}, {"sectors", 0}}, nullptr, mismatch + size_columns("0", "0", "0.00", "0.0", "0.0") + "\n"},
        {"floppy without change line", {{"type", 1}}, nullptr, ""},
        {"floppy with change line", {{"type", 2}}, nullptr, ""},
        {"no drive", {{"type", 0}}, nullptr, ""},
        {"not modelled", nullptr, nullptr, ""},
        {"CX still FFFFh", nullptr, {{"carry", false}, {"ah", "03"}, {"cx", "FFFF"}, {"dx", "0001"}}, ""},
        {"carry set", nullptr, {{"carry", true}, {"ah", "03"}, {"cx", "0001"}, {"dx", "0000"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json drive = hard_disk(0x80, 1024, 16, 63);
        if (!c.drive_type.is_null()) drive["drive_type"] = c.drive_type;
        json answers = json::array();
        if (!c.answer.is_null()) answers.push_back({{"ah", "15"}, {"return", c.answer}});
        Outcome r = run_check(machine(json::array({drive}), answers), 0x80, true);
        EXPECT_EQ(r.out, crlf(report + c.tail));
    }
}

// With /E the first step after the header is AH=08h; a BIOS without the
// extensions prints nothing about them either.
TEST(CheckSequence, NoExtensionsGoesStraightToTheStandardCheck) {
    json m = machine(json::array({hard_disk(0x80, 1024, 16, 63)}));
    Options disabled;
    disabled.ext_disabled = true;
    disabled.debug = true;
    Outcome e = run_check(m, 0x80, true, disabled);
    EXPECT_EQ(e.out.substr(0, e.out.find("Cylinders")),
              crlf("\nDrive #128 (80h)\nDebug -> Standard Parameters Check...\nDebug -> Drive Count = 1\n"));
    EXPECT_EQ(e.functions, (std::vector<int>{0x08, 0x15}));

    Outcome absent = run_check(m, 0x80, true);
    EXPECT_EQ(absent.out.substr(0, absent.out.find("Sector Size")),
              crlf("\nDrive #128 (80h)\nCylinders: 1024\nHeads: 16\nSectors: 63\n"));
    EXPECT_EQ(absent.functions, (std::vector<int>{0x41, 0x08, 0x15}));
}

// One register block per drive: cleared before AH=41h and AH=08h only;
// every other call sets its own registers and hands on the rest exactly as
// the previous call returned them.
TEST(CheckSequence, RegisterBlockCarriesOverBetweenCalls) {
    json drive = hard_disk(0x80, 100, 16, 63);
    drive["extensions"] = {{"info_size", 26}};
    drive["drive_type"] = {{"type", 3}};
    drive["identify"] = {{"model", "M"}};
    // Marks in the registers no call sets, so that each hand-over shows.
    json answers = json::array({
        {{"ah", "41"}, {"return", {{"di", "1111"}, {"bp", "2222"}, {"al", "33"}, {"dh", "44"}}}},
        {{"ah", "48"}, {"return", {{"carry", true}, {"ah", "01"}, {"di", "3333"}, {"es", "5555"}}}},
        {{"ah", "08"}, {"return", {{"si", "4444"}, {"bp", "5555"}, {"ds", "6666"}, {"al", "77"}}}},
        {{"ah", "15"}, {"return", {{"di", "6666"}, {"al", "88"}}}},
    });
    Options o;
    o.ata_identify = true;
    Outcome r = run_check(machine(json::array({drive}), answers), 0x80, true, o);
    ASSERT_EQ(r.functions, (std::vector<int>{0x41, 0x48, 0x08, 0x15, 0x25}));

    // The registers each function sets; "ah"/"dl" mean only that byte.
    const std::map<int, std::vector<std::string>> own = {
        {0x48, {"AH", "DL", "DS", "SI"}},
        {0x15, {"AH", "DL", "CX"}},
        {0x25, {"AH", "DL", "ES", "BX"}},
    };
    const char* words[] = {"AX", "BX", "CX", "DX", "SI", "DI", "BP", "DS", "ES"};
    for (size_t k = 0; k < r.int13_lines.size(); ++k) {
        const std::string& line = r.int13_lines[k];
        const int function = r.functions[k];
        SCOPED_TRACE(line);
        EXPECT_EQ(logged_register(line, "FL", false) & 1, 1) << "entered without carry";
        EXPECT_EQ(logged_register(line, "AX", false) >> 8, function);
        EXPECT_EQ(logged_register(line, "DX", false) & 0xFF, 0x80);
        if (function == 0x41 || function == 0x08) {
            // A cleared block with only the function's registers set.
            EXPECT_EQ(logged_register(line, "AX", false) & 0xFF, 0);
            EXPECT_EQ(logged_register(line, "DX", false) >> 8, 0);
            for (const char* w : {"CX", "SI", "DI", "BP", "DS", "ES"}) EXPECT_EQ(logged_register(line, w, false), 0) << w;
            EXPECT_EQ(logged_register(line, "BX", false), function == 0x41 ? 0x55AA : 0);
            continue;
        }
        const std::string& previous = r.int13_lines[k - 1];
        const auto& mine = own.at(function);
        auto is_mine = [&](const std::string& reg) { return std::find(mine.begin(), mine.end(), reg) != mine.end(); };
        for (const char* w : words) {
            if (is_mine(w)) continue;
            const uint16_t before = logged_register(previous, w, true);
            const uint16_t now = logged_register(line, w, false);
            if (std::string(w) == "AX") EXPECT_EQ(now & 0xFF, before & 0xFF) << "AL";
            else if (std::string(w) == "DX") EXPECT_EQ(now >> 8, before >> 8) << "DH";
            else EXPECT_EQ(now, before) << w;
        }
    }
    EXPECT_EQ(logged_register(r.int13_lines[3], "CX", false), 0xFFFF);
    // The buffers are in the program's own segment.
    EXPECT_EQ(logged_register(r.int13_lines[1], "DS", false), 0x1000);
    EXPECT_EQ(logged_register(r.int13_lines[4], "ES", false), 0x1000);
}

// In debug mode every BIOS call of the check is announced, and the
// announcement committed, right before the call is issued.
TEST(CheckSequence, EveryCallIsAnnouncedAndCommittedFirst) {
    json drive = hard_disk(0x80, 100, 16, 63);
    drive["identify"] = {{"model", "M"}};
    drive["drive_type"] = {{"type", 3}};
    Options o;
    o.debug = true;
    o.ata_identify = true;
    Outcome r = run_check(machine(json::array({drive})), 0x80, true, o);
    EXPECT_EQ(r.out, crlf("\nDrive #128 (80h)\n"
                          "Debug -> Extension Check...\n"
                          "Debug -> Standard Parameters Check...\n"
                          "Debug -> Drive Count = 1\n"
                          "Cylinders: 100\nHeads: 16\nSectors: 63\nSector Size: 512\n" +
                          std::string(SIZE_HEADER) + "\n" + size_columns("100800", "51609600", "49.22", "0.0", "0.0") +
                          "\n"
                          "Debug -> Drive Type Check...\n"
                          "Debug -> ATA IDENTIFY Check...\n"
                          "ATA Model: \"M\", S/N: \"\", Rev: \"\"\n"));
    std::vector<std::string> lines;
    std::istringstream in(r.calls);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    int bios_calls = 0;
    for (size_t k = 0; k < lines.size(); ++k) {
        if (lines[k].rfind("INT 13h", 0) != 0) continue;
        ++bios_calls;
        ASSERT_GT(k, 0u);
        EXPECT_EQ(lines[k - 1].rfind("INT 21h AX=68", 0), 0u) << lines[k];
    }
    EXPECT_EQ(bios_calls, 4);
}

}  // namespace

// GEOMCHK's command line, settings lines and drive walk, run through pcsim.
#include <gtest/gtest.h>

#include <sstream>

#include "tests/support/pcsim_run.h"

using testsupport::crlf;
using testsupport::PcsimRun;
using testsupport::Runner;
using testsupport::run_pcsim;

namespace {

// One floppy and three hard disks. The first AH=08h call for 00h and for
// 80h (the drive-count calls of an enumeration, or the drive check itself
// for a drive named on the command line) gets the model's counts; every
// other AH=08h reports a count of 0, so a strictly checked drive ends with
// the error line and a drive from the command line gets the warning line.
// That makes the strict flag of the examined drives visible in the report.
nlohmann::json walk_machine() {
    return nlohmann::json::parse(R"({
      "bios": {
        "drives": [
          {"drive": "00", "cylinders": 80, "heads": 2, "sectors": 18},
          {"drive": "80", "cylinders": 1024, "heads": 16, "sectors": 63},
          {"drive": "81", "cylinders": 1024, "heads": 16, "sectors": 63},
          {"drive": "82", "cylinders": 1024, "heads": 16, "sectors": 63}
        ],
        "answers": [
          {"ah": "08", "drive": "00", "nth": 1, "return": {}},
          {"ah": "08", "drive": "80", "nth": 1, "return": {}},
          {"ah": "08", "return": {"dl": 0}}
        ]
      }
    })");
}

struct Report {
    std::vector<std::string> settings;  // lines before the first drive and the first trace line
    std::string drives;  // "80s 81w 90f 82.": s strict error, w warning, f failed call, . within the count
};

std::vector<std::string> lines_of(const std::string& out) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < out.size()) {
        size_t end = out.find("\r\n", at);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

Report read_report(const std::string& out) {
    Report r;
    auto lines = lines_of(out);
    size_t i = 0;
    for (; i < lines.size() && !lines[i].empty() && lines[i].rfind("Debug -> ", 0) != 0; ++i) {
        r.settings.push_back(lines[i]);
    }
    for (; i < lines.size(); ++i) {
        if (lines[i].rfind("Drive #", 0) != 0) continue;
        std::string hex = lines[i].substr(lines[i].find('(') + 1, 2);
        char kind = '.';
        for (size_t j = i + 1; j < lines.size() && lines[j].rfind("Drive #", 0) != 0; ++j) {
            if (lines[j].rfind("*** Error - Drive Number exceeds", 0) == 0) kind = 's';
            if (lines[j].rfind("*** Warning - Drive Number exceeds", 0) == 0) kind = 'w';
            if (lines[j].rfind("*** Error by returning parameters", 0) == 0) kind = 'f';
        }
        if (!r.drives.empty()) r.drives += ' ';
        r.drives += hex + kind;
    }
    return r;
}

// Every drive number from..to with the given mark.
std::string drive_range(int from, int to, char kind) {
    std::ostringstream s;
    for (int d = from; d <= to; ++d) {
        if (d != from) s << ' ';
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", d);
        s << hex << kind;
    }
    return s.str();
}

const char* const HELP =
    "GEOMCHK.EXE [/?] [/E] [/A] [/S[L]] [/D] [DriveNumber [DriveNumberTo]]\n"
    "  /? - This Help\n"
    "  /E - Disable INT 13h Extended Services information\n"
    "  /A - Enable ATA IDENTIFY Call\n"
    "  /S - Search for hidden (not reported by INT 13h) sectors\n"
    "  L - Use linear search for hidden sectors, by default - dichotomy\n"
    "  /D - Debug Mode\n"
    "  DriveNumber (0..255) - use this drive number\n"
    "    \"$\" before number is hex, i.e. $80=128\n";

TEST(GeomchkHelp, AnyHelpArgumentPrintsOnlyTheHelp) {
    const std::vector<std::vector<std::string>> help_lines = {
        {"/?"}, {"?"}, {"/h"}, {"/H"}, {"/D", "/?"}, {"$80", "/R", "/S", "/h"}, {"x", "?", "/E"}};
    for (auto& args : help_lines) {
        PcsimRun run;
        run.scenario = walk_machine();
        run.args = args;
        auto r = run_pcsim(run);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, crlf(HELP)) << args[0];
        EXPECT_TRUE(testsupport::int13_functions(r.calls).empty());
    }
}

struct WalkCase {
    std::vector<std::string> args;
    std::vector<std::string> settings;
    std::string drives;
};

const char* const ALL_STRICT = "00s 80s 81s 82s";

std::vector<WalkCase> walk_cases() {
    return {
        {{}, {}, ALL_STRICT},
        // Not help requests: they fail as numbers and are ignored.
        {{"-?"}, {}, ALL_STRICT},
        {{"/?X"}, {}, ALL_STRICT},
        {{"/HELP"}, {}, ALL_STRICT},
        // Options in either case.
        {{"/e"}, {"INT 13 Extension Disabled."}, ALL_STRICT},
        {{"/a"}, {"ATA IDENTIFY Call Enabled."}, ALL_STRICT},
        {{"/s"}, {"Dichotomy Hidden Sectors Search."}, ALL_STRICT},
        {{"/sl"}, {"Linear Hidden Sectors Search."}, ALL_STRICT},
        // The last /S decides L; characters after the third are not looked at.
        {{"/SL", "/S"}, {"Dichotomy Hidden Sectors Search."}, ALL_STRICT},
        {{"/S", "/SL"}, {"Linear Hidden Sectors Search."}, ALL_STRICT},
        {{"/SX"}, {"Dichotomy Hidden Sectors Search."}, ALL_STRICT},
        {{"/SLX"}, {"Linear Hidden Sectors Search."}, ALL_STRICT},
        {{"/S", "L"}, {"Dichotomy Hidden Sectors Search."}, ALL_STRICT},
        // Misspelt options take no drive slot.
        {{"/EX", "/DD", "/AA", "$81"}, {}, "81w"},
        // Drive numbers: decimal, "$" hex, signs, low 8 bits.
        {{"$80"}, {}, "80."},
        {{"128"}, {}, "80."},
        {{"+128"}, {}, "80."},
        {{"-128"}, {}, "80."},
        {{"-1"}, {}, "FFf"},
        {{"256"}, {}, "00."},
        {{"$000000081"}, {}, "81w"},
        {{"$fF"}, {}, "FFf"},
        {{"-2147483648"}, {}, "00."},
        {{"2147483647"}, {}, "FFf"},
        {{"-$80000000"}, {}, "00."},
        {{"$FFFFFF82"}, {}, "82w"},
        // Out of range or malformed: bad numbers, the slot stays free.
        {{"2147483648", "$81"}, {}, "81w"},
        {{"-2147483649", "$81"}, {}, "81w"},
        {{"4294967425", "$81"}, {}, "81w"},  // 2^32 + 129: must not wrap to 129
        {{"$100000000", "$81"}, {}, "81w"},
        {{"$", "+", "-", "$-1", "1-", "0x80", "$81"}, {}, "81w"},
        // Ranges.
        {{"$80", "$81"}, {}, "80. 81w"},
        {{"$81", "$80"}, {}, "81w"},
        {{"$80", "$80"}, {}, "80."},
        {{"x", "129", "130", "131"}, {}, "81w 82w"},
        {{"250", "255"}, {}, drive_range(250, 255, 'f')},
        {{"255", "0"}, {}, "FFf"},
        {{"0", "255"}, {}, "00. 01f " + drive_range(2, 127, 'f') + " 80. 81w 82w " + drive_range(131, 255, 'f')},
        // The settings lines in their fixed order.
        {{"/SL", "/A", "/E", "/R", "/D"},
         {"Debug Mode.", "Buffer = 2100:0000", "INT 13 Extension Disabled.", "ATA IDENTIFY Call Enabled.",
          "Linear Hidden Sectors Search."},
         ALL_STRICT},
    };
}

TEST(GeomchkRunControl, SettingsLinesAndDrivesExamined) {
    for (const WalkCase& c : walk_cases()) {
        std::string label;
        for (auto& a : c.args) label += a + " ";
        for (Runner runner : {Runner::host, Runner::emulated}) {
            PcsimRun run;
            run.scenario = walk_machine();
            run.args = c.args;
            run.runner = runner;
            auto r = run_pcsim(run);
            ASSERT_EQ(r.exit_code, 0) << label << r.err;
            Report report = read_report(r.out);
            EXPECT_EQ(report.settings, c.settings) << label;
            EXPECT_EQ(report.drives, c.drives) << label;
        }
    }
}

// The read count and placement of /R, seen in what the program asks DOS
// for and the buffer it reports.
struct ReadOptionCase {
    const char* arg;
    const char* segment;  // the block DOS hands out
    uint16_t paragraphs;  // BX of AH=48h: the sectors, 16 guard bytes, the placement slack
    const char* buffer;   // the "Buffer = " pointer
};

const ReadOptionCase read_option_cases[] = {
    {"/R", "2F31", 4352, "3000:0000"},      // 128 sectors by default
    {"/r", "3000", 4352, "3000:0000"},      // already on a 4 KiB boundary
    {"/R0", "3000", 511, "3000:0000"},      // 0 becomes 1; below 4 KiB counts as 4 KiB
    {"/R8", "3000", 512, "3000:0000"},
    {"/R9", "3000", 544, "3000:0000"},
    {"/R1000", "3000", 16640, "3000:0000"}, // capped at 512
    {"/R512", "3000", 16640, "3000:0000"},
    {"/R$40", "3000", 2304, "3000:0000"},
    {"/R-1", "3000", 16640, "3000:0000"},   // low 16 bits FFFFh
    {"/R65536", "3000", 511, "3000:0000"},  // low 16 bits 0
    {"/Rx", "3000", 4352, "3000:0000"},     // bad count: 128
    {"/RP8", "3000", 4352, "3000:0000"},    // P without U starts the count: bad
    {"/RU", "3000", 4098, "3001:0000"},     // never on a 4 KiB boundary
    {"/RU", "2F31", 4098, "2F31:0000"},
    {"/RU16", "2F00", 514, "2F01:0000"},
    {"/RUP16", "3000", 514, "3000:0008"},   // 8 bytes into the paragraph
    {"/RUP", "2F31", 4098, "2F31:0008"},
    {"/rup1", "2F31", 34, "2F31:0008"},
    {"/RPU16", "3000", 4352, "3000:0000"},  // PU16 is a bad count
    {"/RUX", "3000", 4098, "3001:0000"},    // bad count after U: 128
};

TEST(GeomchkReadBuffer, PlacementAndParagraphs) {
    for (const ReadOptionCase& c : read_option_cases) {
        for (Runner runner : {Runner::host, Runner::emulated}) {
            PcsimRun run;
            run.scenario = walk_machine();
            run.scenario["dos"]["allocations"] = {{{"segment", c.segment}}};
            run.args = {c.arg};
            run.runner = runner;
            auto r = run_pcsim(run);
            ASSERT_EQ(r.exit_code, 0) << c.arg;
            EXPECT_EQ(read_report(r.out).settings, std::vector<std::string>{std::string("Buffer = ") + c.buffer})
                << c.arg << " at " << c.segment;
            size_t asks = r.calls.find("; asks ");
            ASSERT_NE(asks, std::string::npos);
            EXPECT_EQ(std::stoul(r.calls.substr(asks + 7)), c.paragraphs) << c.arg;
        }
    }
}

TEST(GeomchkReadBuffer, NoMemoryEndsTheRunBeforeAnyDrive) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"/R"}, "No Memory\n"},
        {{"/RUP"}, "No Memory\n"},
        {{"/E", "/D", "/R", "/A"}, "Debug Mode.\nNo Memory\n"},
    };
    for (auto& [args, expected] : cases) {
        for (Runner runner : {Runner::host, Runner::emulated}) {
            PcsimRun run;
            run.scenario = walk_machine();
            run.scenario["dos"]["allocations"] = {{{"error", 8}, {"largest", 100}}};
            run.args = args;
            run.runner = runner;
            auto r = run_pcsim(run);
            EXPECT_EQ(r.exit_code, 1);
            EXPECT_EQ(r.out, crlf(expected));
            EXPECT_TRUE(testsupport::int13_functions(r.calls).empty());
        }
    }
}

// The drive-count calls: only carry counts, a count of 0 checks nothing,
// and a count that would run past FFh checks nothing either.
struct CountCase {
    nlohmann::json floppy_answer;
    nlohmann::json hard_disk_answer;
    std::string drives;
};

TEST(GeomchkDriveCount, CountsFromTheBios) {
    const CountCase cases[] = {
        {{{"dl", 0}}, nlohmann::json::object(), "80s 81s 82s"},
        {{{"carry", true}, {"ah", 1}}, nlohmann::json::object(), "80s 81s 82s"},
        {nlohmann::json::object(), {{"carry", true}}, "00s"},
        // AH is not looked at in the count call.
        {{{"ah", 0x55}}, {{"ah", 1}}, ALL_STRICT},
        {{{"dl", 2}}, {{"dl", 1}}, "00s 01f 80s"},
        {nlohmann::json::object(), {{"dl", 0x81}}, "00s"},
        {nlohmann::json::object(), {{"dl", 0x80}}, "00s 80s 81s 82s " + drive_range(0x83, 0xFF, 'f')},
    };
    for (const CountCase& c : cases) {
        PcsimRun run;
        run.scenario = walk_machine();
        auto& answers = run.scenario["bios"]["answers"];
        answers[0]["return"] = c.floppy_answer;
        answers[1]["return"] = c.hard_disk_answer;
        auto r = run_pcsim(run);
        ASSERT_EQ(r.exit_code, 0);
        EXPECT_EQ(read_report(r.out).drives, c.drives) << c.floppy_answer << " " << c.hard_disk_answer;
    }
}

// Outside debug mode a failed hard-disk count leaves no trace at all; in
// debug mode its announcement is there.
TEST(GeomchkDriveCount, FailedCountIsSilentOutsideDebugMode) {
    PcsimRun run;
    run.scenario = walk_machine();
    run.scenario["bios"]["answers"][0]["return"] = {{"dl", 0}};
    run.scenario["bios"]["answers"][1]["return"] = {{"carry", true}};
    auto quiet = run_pcsim(run);
    EXPECT_EQ(quiet.out, "");
    run.args = {"/D"};
    auto debug = run_pcsim(run);
    EXPECT_EQ(debug.out, crlf("Debug Mode.\n"
                              "Debug -> Standard Parameters Check (Drive Count Call), Drive = 0 (00h)...\n"
                              "Debug -> Drive Count = 0\n"
                              "Debug -> Standard Parameters Check (Drive Count Call), Drive = 128 (80h)...\n"));
}

// In debug mode with the output in a file, every trace line is followed by
// a flush and a commit: at each commit the file on disk holds every line up
// to and including the latest trace line.
TEST(GeomchkTrace, EveryTraceLineIsCommittedAtOnce) {
    for (Runner runner : {Runner::host, Runner::emulated}) {
        PcsimRun run;
        run.scenario = walk_machine();
        run.args = {"/D", "/E"};
        run.redirect = true;
        run.runner = runner;
        auto r = run_pcsim(run);
        ASSERT_EQ(r.exit_code, 0);
        // The ends of the trace lines in the output.
        std::vector<size_t> trace_ends;
        for (size_t at = r.out.find("Debug -> "); at != std::string::npos; at = r.out.find("Debug -> ", at + 1)) {
            trace_ends.push_back(r.out.find("\r\n", at) + 2);
        }
        std::vector<size_t> commits;
        for (auto& line : r.call_lines()) {
            auto at = line.find("; committed ");
            if (at != std::string::npos) commits.push_back(std::stoul(line.substr(at + 12)));
        }
        ASSERT_GE(trace_ends.size(), 4u);
        EXPECT_EQ(commits, trace_ends);
    }
}

// Without debug mode nothing is committed, and a commit that DOS refuses
// changes nothing in debug mode.
TEST(GeomchkTrace, CommitAnswerIsIgnored) {
    PcsimRun run;
    run.scenario = walk_machine();
    run.redirect = true;
    auto plain = run_pcsim(run);
    EXPECT_EQ(plain.calls.find("INT 21h AX=68"), std::string::npos);

    run.args = {"/D"};
    auto normal = run_pcsim(run);
    run.scenario["dos"]["commit_error"] = 6;
    auto refused = run_pcsim(run);
    EXPECT_EQ(refused.exit_code, 0);
    EXPECT_EQ(refused.out, normal.out);
}

}  // namespace

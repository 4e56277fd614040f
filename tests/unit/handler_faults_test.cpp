// GEOMCHK against INT 13h handlers that write more, or elsewhere, than they
// were asked to (tests/scenarios/hostile): on both runners the report is the
// well-behaved one plus one warning line per fault and drive, nothing
// faults, and the two runners print the same bytes. The host runner's own
// safety nets are checked here too: it stops on a service write outside the
// objects it handed over, and it bounds a run as the emulated runner does.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/pcsim_run.h"

using testsupport::PcsimResult;
using testsupport::PcsimRun;
using testsupport::Runner;
using testsupport::run_pcsim;

namespace {

std::vector<std::string> lines_of(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The lines that begin with "*** INT 13h AH=" (the handler-fault warnings).
std::vector<std::string> fault_lines(const std::string& out) {
    std::vector<std::string> found;
    for (auto& line : lines_of(out)) {
        if (line.rfind("*** INT 13h AH=", 0) == 0) found.push_back(line);
    }
    return found;
}

// The report without its handler-fault warnings.
std::string without_fault_lines(const std::string& out) {
    std::string kept;
    for (auto& line : lines_of(out)) {
        if (line.rfind("*** INT 13h AH=", 0) != 0) kept += line + "\n";
    }
    return kept;
}

struct HostileCase {
    const char* id;
    const char* file;
    std::vector<std::string> args;
    std::vector<std::string> warnings;  // the fault lines, in order
    // The same machine without the fault: the keys to remove from each
    // drive (a list of [drive index, object, key]) give the well-behaved
    // handler whose report the hostile one must match apart from the
    // warnings. Empty: no such comparison.
    std::vector<std::vector<std::string>> tame;
};

void PrintTo(const HostileCase& c, std::ostream* os) { *os << c.id; }

const std::string MEMDISK = "*** INT 13h AH=42h wrote outside its disk address packet";

const HostileCase hostile_cases[] = {
    {"MemdiskStrayWord", "memdisk_stray_word.json", {"/S"}, {MEMDISK, MEMDISK, MEMDISK, MEMDISK, MEMDISK},
     {{"0", "media", "stray_word"}, {"1", "media", "stray_word"}, {"2", "media", "stray_word"},
      {"3", "media", "stray_word"}, {"4", "media", "stray_word"}}},
    {"MemdiskStrayWordLinearDebug", "memdisk_stray_word.json", {"/SL", "/D", "/R", "$83"}, {MEMDISK},
     {{"3", "media", "stray_word"}}},
    {"SectorSizeOneByte", "sector_size_below_transfer.json", {"/S"},
     {"*** INT 13h AH=42h wrote past the 1-byte buffer"}, {}},
    {"IdentifyAndRecordOverruns", "overruns.json", {"/A", "/R", "/S"},
     {"*** INT 13h AH=25h wrote past the 512-byte buffer", "*** INT 13h AH=48h wrote past the 74-byte buffer",
      "*** INT 13h AH=42h wrote past the 512-byte buffer", "*** INT 13h AH=02h wrote past the 512-byte buffer"},
     {{"0", "", "overruns"}, {"1", "", "overruns"}, {"2", "", "overruns"}, {"3", "", "overruns"}}},
    {"ReadTestOverrunOnly", "overruns.json", {"/R8", "$82"}, {"*** INT 13h AH=42h wrote past the 4096-byte buffer"},
     {{"2", "", "overruns"}}},
    {"ChsReadTestOverrun", "overruns.json", {"/E", "/R4", "$83"}, {"*** INT 13h AH=02h wrote past the 2048-byte buffer"},
     {{"3", "", "overruns"}}},
    // One 512-byte sector more than asked lies in the room past the probe
    // sector, of 512 bytes or larger: the overrun is the one fault, never
    // the packet's margins or memory past the buffer.
    {"OneSectorMoreThanAsked", "one_sector_more.json", {"/S"},
     {"*** INT 13h AH=42h wrote past the 512-byte buffer", "*** INT 13h AH=02h wrote past the 512-byte buffer",
      "*** INT 13h AH=42h wrote past the 2048-byte buffer"},
     {{"0", "", "overruns"}, {"1", "", "overruns"}, {"2", "", "overruns"}}},
};

class HostileHandler : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileHandler, WarnsOnceAndOtherwiseReportsAsForAWellBehavedHandler) {
    const HostileCase& c = GetParam();
    PcsimRun run;
    run.scenario = testsupport::scenario_machine(std::string("tests/scenarios/hostile/") + c.file);
    run.args = c.args;
    PcsimResult results[2];
    for (Runner runner : {Runner::host, Runner::emulated}) {
        run.runner = runner;
        PcsimResult r = run_pcsim(run);
        const char* name = runner == Runner::host ? "host" : "emulated";
        EXPECT_EQ(r.exit_code, 0) << name << "\n" << r.err;
        EXPECT_EQ(fault_lines(r.out), c.warnings) << name << "\n" << r.out;
        results[runner == Runner::host ? 0 : 1] = r;
    }
    EXPECT_EQ(results[0].out, results[1].out);

    if (c.tame.empty()) return;
    PcsimRun tame = run;
    for (auto& t : c.tame) {
        auto& drive = tame.scenario["bios"]["drives"][std::stoul(t[0])];
        if (t[1].empty()) drive.erase(t[2]);
        else drive[t[1]].erase(t[2]);
    }
    tame.runner = Runner::emulated;
    PcsimResult well = run_pcsim(tame);
    EXPECT_EQ(fault_lines(well.out), std::vector<std::string>{});
    EXPECT_EQ(without_fault_lines(results[1].out), without_fault_lines(well.out));
}

INSTANTIATE_TEST_SUITE_P(Faults, HostileHandler, ::testing::ValuesIn(hostile_cases),
                         [](const ::testing::TestParamInfo<HostileCase>& info) { return std::string(info.param.id); });

// The packet's segment is chosen from its linear address, so the stray word
// lands beside it wherever DOS loaded the program.
TEST(HostileHandler, MemdiskStrayWordLandsBesideThePacketWhereverTheProgramIsLoaded) {
    const char* const placements[] = {"0800", "1000", "2345", "8000"};
    for (const char* psp : placements) {
        SCOPED_TRACE(psp);
        PcsimRun run;
        run.scenario = testsupport::scenario_machine("tests/scenarios/hostile/memdisk_stray_word.json");
        const unsigned segment = std::stoul(psp, nullptr, 16);
        char block_end[8];
        std::snprintf(block_end, sizeof block_end, "%04X", segment + 0x1000);
        run.scenario["program"] = {{"psp_segment", psp}, {"block_end", block_end}};
        run.args = {"/S"};
        PcsimResult results[2];
        for (Runner runner : {Runner::host, Runner::emulated}) {
            run.runner = runner;
            run.extra_options = runner == Runner::emulated ? std::vector<std::string>{"--check-stores"}
                                                           : std::vector<std::string>{};
            PcsimResult r = run_pcsim(run);
            EXPECT_EQ(r.exit_code, 0) << r.err;
            EXPECT_EQ(fault_lines(r.out), std::vector<std::string>(5, MEMDISK)) << r.out;
            results[runner == Runner::host ? 0 : 1] = r;
        }
        EXPECT_EQ(results[0].out, results[1].out);
    }
}

// The host build keeps its objects in host memory, so a service write into
// the program's segment outside the objects it was given cannot harm it; the
// runner stops there (126) instead of printing a report the real EXE would
// not print.
TEST(HostRunner, StopsOnAServiceWriteOutsideTheObjectsItWasGiven) {
    PcsimRun run;
    run.scenario = testsupport::scenario_machine("tests/scenarios/hostile/overruns.json");
    // Past the whole transfer block: on DOS into the stack's unused bottom.
    run.scenario["bios"]["drives"][1]["overruns"][0] = {{"ah", "48"}, {"bytes", 2000}, {"fill", "FF"}};
    run.args = {"$81"};
    PcsimResult r = run_pcsim(run);
    EXPECT_EQ(r.exit_code, 126) << r.err;
    EXPECT_NE(r.err.find("INT 13h AH=48h wrote outside the buffers it was given, at "), std::string::npos) << r.err;
}

// "/SL" against a handler that answers every sector past the end with data:
// 2^31 probes. Both runners stop at their work bound, with the same code.
TEST(WorkBound, AnEndlessLinearSearchStopsOnBothRunners) {
    PcsimRun run;
    run.scenario = nlohmann::json::parse(R"({"bios": {"floppy_count": 0, "drives": [
        {"drive": "80", "cylinders": 10, "heads": 16, "sectors": 63, "extensions": {},
         "media": {"past_end": "data"}}]}})");
    run.args = {"/SL"};
    run.runner = Runner::host;
    PcsimResult host = run_pcsim(run);
    EXPECT_EQ(host.exit_code, 125) << host.err;
    EXPECT_NE(host.err.find("call limit of 300000 reached"), std::string::npos) << host.err;
    run.runner = Runner::emulated;
    run.extra_options = {"--instruction-limit", "20000000"};
    PcsimResult emulated = run_pcsim(run);
    EXPECT_EQ(emulated.exit_code, 125) << emulated.err;
    EXPECT_NE(emulated.err.find("instruction limit"), std::string::npos) << emulated.err;
}

}  // namespace

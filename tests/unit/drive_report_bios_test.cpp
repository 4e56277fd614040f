// The reports GEOMCHK and FDPTVIEW print on the real BIOSes measured for
// this project (QEMU with SeaBIOS on IDE, AHCI and virtio disks, Bochs,
// DOSBox, vendor BIOSes of 486 and Pentium boards, an IDE enhancer option
// ROM over SeaBIOS), from the scenarios
// under tests/scenarios/drive_report that reproduce their answers, held
// against the one expected-report set (tests/expected/reports.txt) that
// the real-BIOS tests use too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <map>
#include <string>
#include <vector>

#include "tests/support/expected_reports.h"
#include "tests/unit/drive_report_harness.h"

namespace {

using namespace drive_report_test;
using testsupport::ExpectedReport;
using testsupport::PcsimRun;
using testsupport::Runner;

json load_scenario(const std::string& setup) {
    std::ifstream in(testsupport::source_path("tests/scenarios/drive_report/" + setup + ".json"));
    return json::parse(in);
}

const ExpectedReport& expected(const std::string& setup, const std::vector<std::string>& args) {
    const ExpectedReport* e = testsupport::find_expected_report(setup, "geomchk", args);
    if (e == nullptr) throw std::runtime_error("no expected report for " + setup);
    return *e;
}

std::set<int> functions_of(const std::string& calls) {
    std::vector<int> all = testsupport::int13_functions(calls);
    return std::set<int>(all.begin(), all.end());
}

// The drive check itself, drive by drive, as the drive walk calls it: the
// hard disks' part of the whole run's report.
TEST(RealBiosReports, DriveChecksInProcess) {
    struct Case {
        const char* setup;
        std::vector<uint8_t> drives;
        bool ext_disabled;
    } cases[] = {
        {"seabios-pc-ide", {0x80, 0x81, 0x82, 0x83}, false},
        {"seabios-pc-ide", {0x80, 0x81, 0x82, 0x83}, true},
        {"seabios-q35-ahci", {0x80, 0x81, 0x82, 0x83}, false},
        {"seabios-q35-ahci", {0x80, 0x81, 0x82, 0x83}, true},
        {"seabios-virtio", {0x80, 0x81, 0x82, 0x83}, false},
        {"bochs", {0x80, 0x81, 0x82, 0x83}, false},
        {"bochs", {0x80, 0x81, 0x82, 0x83}, true},
        {"dosbox", {0x80, 0x81}, false},
        {"lbaenh", {0x80, 0x81, 0x82, 0x83, 0x84, 0x85}, false},
        {"lbaenh", {0x80, 0x81, 0x82, 0x83, 0x84, 0x85}, true},
        {"mrbios430fx", {0x80, 0x81, 0x82}, false},
        {"mrbios430fx", {0x80, 0x81, 0x82}, true},
        {"award600pg", {0x80, 0x81, 0x82}, false},
        {"award600pg", {0x80, 0x81, 0x82}, true},
        {"ami440bx", {0x80, 0x81, 0x82}, false},
        {"award486", {0x80, 0x81, 0x82}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.setup) + (c.ext_disabled ? " /E" : ""));
        Options o;
        o.ext_disabled = c.ext_disabled;
        const ExpectedReport& e = expected(c.setup, c.ext_disabled ? std::vector<std::string>{"/E"}
                                                                   : std::vector<std::string>{});
        const std::string want = testsupport::report_from_drive(e.text(), 0x80);
        ASSERT_FALSE(want.empty()) << e.file << " has no drive 80h";
        EXPECT_EQ(run_check(load_scenario(c.setup), c.drives, true, o).out, want);
    }
}

// In debug mode the same report carries a trace line before every call
// and for every value the checks look at.
TEST(RealBiosReports, SeaBiosFirstDiskInDebugMode) {
    Options o;
    o.debug = true;
    o.ata_identify = true;
    Outcome r = run_check(load_scenario("seabios-pc-ide"), 0x80, true, o);
    EXPECT_EQ(r.out, testsupport::report_from_drive(expected("seabios-pc-ide", {"/D", "/A", "$80"}).text(), 0x80));
    EXPECT_EQ(r.functions, (std::vector<int>{0x41, 0x48, 0x25}));
}

// Every report of the set that holds for the simulated PC: its scenario
// prints it, on the host build and on the real EXE under the emulator, to
// the console and redirected to a file, calling exactly the INT 13h
// functions listed.
class ExpectedReportRuns : public testing::TestWithParam<ExpectedReport> {};

TEST_P(ExpectedReportRuns, BothRunnersPrintTheReport) {
    const ExpectedReport& e = GetParam();
    const std::string want = e.text();
    for (bool redirect : {false, true}) {
        SCOPED_TRACE(redirect ? "redirected" : "console");
        PcsimRun p;
        p.scenario = load_scenario(e.setup);
        p.program = e.program;
        p.args = e.args;
        p.redirect = redirect;
        reset_run_state({});  // a DOS program starts with its globals zero
        testsupport::PcsimResult host = testsupport::run_in_process(p);
        EXPECT_EQ(host.exit_code, 0) << host.err;
        EXPECT_EQ(host.out, want);
        EXPECT_EQ(functions_of(host.calls), e.int13);
        expect_only_allowed_int13(host.calls);
        p.runner = Runner::emulated;
        testsupport::PcsimResult emulated = testsupport::run_pcsim(p);
        EXPECT_EQ(emulated.exit_code, 0) << emulated.err;
        EXPECT_EQ(emulated.out, want);
        EXPECT_EQ(functions_of(emulated.calls), e.int13);
        expect_only_allowed_int13(emulated.calls);
    }
}

std::vector<ExpectedReport> simulated_pc_reports() {
    std::vector<ExpectedReport> all;
    for (const ExpectedReport& e : testsupport::expected_reports()) {
        if (e.on_simulated_pc()) all.push_back(e);
    }
    return all;
}

INSTANTIATE_TEST_SUITE_P(Set, ExpectedReportRuns, testing::ValuesIn(simulated_pc_reports()),
                         [](const testing::TestParamInfo<ExpectedReport>& info) {
                             std::string n = info.param.name();
                             for (char& ch : n) {
                                 if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             }
                             return n + "_" + std::to_string(info.index);
                         });

// Each report is kept once: every file of the set is named by a line of the
// list, and no two files hold the same bytes (a copy would drift).
TEST(ExpectedReportSet, EachReportKeptOnce) {
    const auto root = std::filesystem::path(testsupport::source_path("tests/expected"));
    std::set<std::string> named;
    for (const ExpectedReport& e : testsupport::expected_reports()) named.insert(e.file);
    std::map<std::string, std::string> by_bytes;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (!entry.is_regular_file() || entry.path().parent_path() == root) continue;
        const std::string file = entry.path().lexically_relative(root).string();
        EXPECT_TRUE(named.count(file)) << file << " is named by no line of reports.txt";
        std::ifstream in(entry.path(), std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        auto [at, added] = by_bytes.emplace(bytes, file);
        EXPECT_TRUE(added) << file << " holds the same bytes as " << at->second;
    }
    for (const std::string& file : named) {
        EXPECT_TRUE(std::filesystem::is_regular_file(root / file)) << file << " is missing";
    }
}

// Every run a drive_report scenario names has its report in the set, and
// every report of the set for the simulated PC is among its scenario's runs
// (the runner agreement test goes through those).
TEST(RealBiosReports, ScenarioRunsMatchTheSet) {
    std::map<std::string, std::vector<std::pair<std::string, std::vector<std::string>>>> runs;
    for (const ExpectedReport& e : simulated_pc_reports()) {
        if (runs.count(e.setup) == 0) {
            const json scenario = load_scenario(e.setup);
            for (const json& run : scenario.at("runs")) {
                runs[e.setup].emplace_back(run.at("program").get<std::string>(),
                                           run.value("args", std::vector<std::string>{}));
            }
        }
        bool named = false;
        for (const auto& r : runs[e.setup]) named = named || (r.first == e.program && r.second == e.args);
        EXPECT_TRUE(named) << e.name() << " is not among the scenario's runs";
    }
    for (const auto& [setup, list] : runs) {
        for (const auto& r : list) {
            const ExpectedReport* e = testsupport::find_expected_report(setup, r.first, r.second);
            EXPECT_TRUE(e != nullptr && e->on_simulated_pc()) << setup << ": a run without its expected report";
        }
    }
}

}  // namespace

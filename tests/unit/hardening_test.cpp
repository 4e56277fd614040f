// GEOMCHK under failing DOS services and a BIOS that stops answering: the
// report on standard output is never lost or mangled, the exit code says
// what happened, and in debug mode the committed log survives a hang.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/pcsim_run.h"

using testsupport::PcsimResult;
using testsupport::PcsimRun;
using testsupport::Runner;
using testsupport::run_in_process;
using testsupport::run_pcsim;

namespace {

const std::vector<std::string> FULL_OPTIONS = {"/D", "/S", "/A", "/R"};

nlohmann::json full_machine() {
    return testsupport::scenario_machine("tests/scenarios/hardening/full_report.json");
}

PcsimRun full_run(Runner runner) {
    PcsimRun run;
    run.scenario = full_machine();
    run.args = FULL_OPTIONS;
    run.redirect = true;
    run.runner = runner;
    return run;
}

PcsimResult run_on(const PcsimRun& run) {
    return run.runner == Runner::host ? run_in_process(run) : run_pcsim(run);
}

// ---- Output faults over the whole report -------------------------------

struct OutputFault {
    const char* id;
    nlohmann::json write_fault;  // without the offset
    int exit_code;
};

void PrintTo(const OutputFault& f, std::ostream* os) { *os << f.id; }

const OutputFault output_faults[] = {
    {"AccessDenied", {{"error", 5}}, 5},
    {"GeneralFailure", {{"error", 31}}, 31},
    {"DiskFull", {{"short", true}}, 39},
};

void check_output_fault(Runner runner, const OutputFault& fault, size_t offset, const PcsimResult& full) {
    PcsimRun run = full_run(runner);
    run.scenario["dos"]["write_fault"] = fault.write_fault;
    run.scenario["dos"]["write_fault"]["offset"] = offset;
    auto r = run_on(run);
    std::string where = std::string(fault.id) + " at " + std::to_string(offset);
    if (offset >= full.out.size()) {
        ASSERT_EQ(r.exit_code, 0) << where;
        ASSERT_EQ(r.out, full.out) << where;
        return;
    }
    ASSERT_EQ(r.exit_code, fault.exit_code) << where << ": " << r.err;
    ASSERT_EQ(r.out, full.out.substr(0, offset)) << where;
    ASSERT_EQ(r.err.find("\r\n"), r.err.size() - 2) << where << ": " << r.err;
    // Once a write failed, no BIOS call follows.
    auto lines = r.call_lines();
    size_t failed = lines.size();
    for (size_t i = 0; i < lines.size() && failed == lines.size(); ++i) {
        size_t note = lines[i].find("; wrote ");
        if (note == std::string::npos || lines[i].find("BX=0001") == std::string::npos) continue;
        size_t wrote = std::stoul(lines[i].substr(note + 8));
        size_t asked = std::stoul(lines[i].substr(lines[i].find(" of ", note) + 4));
        if (wrote < asked) failed = i;
    }
    ASSERT_LT(failed, lines.size()) << where;
    for (size_t i = failed + 1; i < lines.size(); ++i) {
        ASSERT_NE(lines[i].rfind("INT 13h", 0), 0u) << where << ": " << lines[i];
    }
}

// The offsets are split into shards so that the runs spread over the cores.
constexpr size_t OFFSET_SHARDS = 4;

class FullReportOutputFault : public ::testing::TestWithParam<std::tuple<OutputFault, size_t>> {};

TEST_P(FullReportOutputFault, AtEveryOffsetOnTheHostRunner) {
    const auto& [fault, shard] = GetParam();
    auto full = run_on(full_run(Runner::host));
    ASSERT_EQ(full.exit_code, 0);
    ASSERT_GT(full.out.size(), 3000u);
    for (size_t offset = shard; offset <= full.out.size(); offset += OFFSET_SHARDS) {
        check_output_fault(Runner::host, fault, offset, full);
        if (HasFatalFailure()) return;
    }
}

TEST_P(FullReportOutputFault, AtSampledOffsetsOnTheEmulatedRunner) {
    const auto& [fault, shard] = GetParam();
    auto full = run_on(full_run(Runner::emulated));
    ASSERT_EQ(full.out, run_on(full_run(Runner::host)).out);
    for (size_t offset = shard * 127; offset <= full.out.size(); offset += 127 * OFFSET_SHARDS * 2) {
        check_output_fault(Runner::emulated, fault, offset, full);
        if (HasFatalFailure()) return;
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, FullReportOutputFault,
                         ::testing::Combine(::testing::ValuesIn(output_faults), ::testing::Range<size_t>(0, OFFSET_SHARDS)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).id) + "_" + std::to_string(std::get<1>(info.param));
                         });

// ---- Memory -------------------------------------------------------------

// The two search buffers of a sector each come from the 16 KiB heap: two
// 4096-byte sectors fit, two 8192-byte sectors do not, and the program ends
// with exit code 203 and its message before printing anything of the search.
TEST(HeapExhaustion, SearchBuffersOfLargeSectors) {
    for (Runner runner : {Runner::host, Runner::emulated}) {
      for (bool redirect : {false, true}) {
        for (int sector_size : {4096, 8192}) {
            PcsimRun run;
            run.scenario = nlohmann::json::parse(R"({"bios": {"floppy_count": 0, "drives": [
                {"drive": "80", "cylinders": 100, "heads": 16, "sectors": 63,
                 "extensions": {"total": 10000, "sector_size": 512},
                 "media": {"sectors": 10010}}]}})");
            auto& drive = run.scenario["bios"]["drives"][0];
            drive["extensions"]["sector_size"] = sector_size;
            drive["media"]["sector_size"] = sector_size;
            run.args = {"/S"};
            run.runner = runner;
            run.redirect = redirect;
            auto r = run_pcsim(run);
            if (sector_size == 4096) {
                EXPECT_EQ(r.exit_code, 0) << r.err;
                EXPECT_NE(r.out.find("Delta = 10 Sector(s)"), std::string::npos);
            } else {
                EXPECT_EQ(r.exit_code, 203);
                EXPECT_EQ(r.err, "Runtime error 203: heap overflow\r\n");
                EXPECT_EQ(r.out.find("Real found size"), std::string::npos);
                // Everything written before the search reached DOS, the
                // size line included, in a file as on the console.
                const std::string size_line = "           10000           81920000           78.13         0.1      0.0\r\n";
                ASSERT_GE(r.out.size(), size_line.size()) << (redirect ? "file" : "console");
                EXPECT_EQ(r.out.substr(r.out.size() - size_line.size()), size_line) << (redirect ? "file" : "console");
            }
        }
      }
    }
}

// DOS refusing the read-test buffer: "No Memory", exit 1, no drive examined.
TEST(DosMemory, RefusedReadBuffer) {
    for (Runner runner : {Runner::host, Runner::emulated}) {
        PcsimRun run = full_run(runner);
        run.scenario["dos"]["allocations"] = {{{"error", 8}, {"largest", 0}}};
        auto r = run_pcsim(run);
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_EQ(r.out, testsupport::crlf("Debug Mode.\nNo Memory\n"));
        EXPECT_TRUE(testsupport::int13_functions(r.calls).empty());
    }
}

// ---- Hangs --------------------------------------------------------------

// The call numbers (1-based, all calls) of the INT 13h calls of a run.
std::vector<size_t> bios_call_numbers(const PcsimResult& r) {
    std::vector<size_t> numbers;
    auto lines = r.call_lines();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("INT 13h", 0) == 0) numbers.push_back(i + 1);
    }
    return numbers;
}

std::string last_line(const std::string& text) {
    if (text.size() < 2) return text;
    size_t end = text.size() - 2;
    size_t start = text.rfind("\r\n", end - 1);
    return text.substr(start == std::string::npos ? 0 : start + 2, end - (start == std::string::npos ? 0 : start + 2));
}

// In debug mode every BIOS call is preceded by a commit: when the BIOS stops
// answering at any call, the file on disk holds everything the program
// wrote, ending with the trace line of that call (or, for the sector reads,
// which are not announced one by one, the search's trace line or the read
// test's half line).
class HangSurvival : public ::testing::TestWithParam<Runner> {};

TEST_P(HangSurvival, TheCommittedLogEndsWithTheHungCallsAnnouncement) {
    const Runner runner = GetParam();
    auto full = run_on(full_run(runner));
    auto numbers = bios_call_numbers(full);
    ASSERT_GT(numbers.size(), 20u);
    auto lines = full.call_lines();
    for (size_t n : numbers) {
        PcsimRun run = full_run(runner);
        run.scenario["hang"] = {{"call", n}};
        auto r = run_on(run);
        std::string where = "hang at call " + std::to_string(n) + ": " + lines[n - 1].substr(0, 20);
        ASSERT_EQ(r.exit_code, 124) << where;
        ASSERT_EQ(r.committed, r.out) << where;
        ASSERT_EQ(r.out, full.out.substr(0, r.out.size())) << where;
        int function = std::stoi(lines[n - 1].substr(11, 2), nullptr, 16);
        if (function == 0x02 || function == 0x42) {
            bool search = last_line(r.out) == "Debug -> Real Size Check...";
            bool read_test = r.out.size() > 20 && r.out.substr(r.out.size() - 20) == " Sectors @ 0 LBA... ";
            ASSERT_TRUE(search || read_test) << where << ": " << r.out.substr(r.out.size() - 40);
        } else {
            ASSERT_EQ(last_line(r.out).rfind("Debug -> ", 0), 0u) << where;
            ASSERT_EQ(r.out.substr(r.out.size() - 5), "...\r\n") << where;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runners, HangSurvival, ::testing::Values(Runner::host, Runner::emulated),
                         [](const auto& info) { return std::string(info.param == Runner::host ? "Host" : "Emulated"); });

// Without debug mode nothing is committed but the read test's half line,
// which reaches the disk before its read.
TEST(HangSurvivalWithoutDebug, ReadTestLineIsCommitted) {
    for (Runner runner : {Runner::host, Runner::emulated}) {
        PcsimRun run = full_run(runner);
        run.args = {"/R", "$80"};
        auto full = run_on(run);
        auto numbers = bios_call_numbers(full);
        ASSERT_FALSE(numbers.empty());
        run.scenario["hang"] = {{"call", numbers.back()}};
        auto r = run_on(run);
        EXPECT_EQ(r.exit_code, 124);
        EXPECT_EQ(r.committed, r.out);
        EXPECT_EQ(last_line(r.committed + "\r\n"), "Read 128 Sectors @ 0 LBA... ");
    }
}

}  // namespace

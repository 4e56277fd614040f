// A write to standard output that DOS refuses ends the program at once:
// the DOS error number (or 39 for a short write) as exit code, one line on
// standard error, standard output holding exactly what DOS accepted, and no
// BIOS or DOS call afterwards but the message and the exit.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/pcsim_run.h"

using testsupport::PcsimRun;
using testsupport::PcsimResult;
using testsupport::Runner;
using testsupport::run_pcsim;

namespace {

nlohmann::json fdptview_machine() {
    return testsupport::scenario_machine("tests/scenarios/fdptview/consistent_pair.json");
}

struct Fault {
    const char* name;
    const char* id;  // the test name's part
    nlohmann::json write_fault;  // without the offset
    int exit_code;
    const char* message;  // on standard error
};

void PrintTo(const Fault& f, std::ostream* os) { *os << f.id; }

const Fault faults[] = {
    {"access denied", "AccessDenied", {{"error", 5}}, 5,
     "Runtime error 5: cannot write to standard output (DOS error 5)\r\n"},
    {"write fault", "WriteFault", {{"error", 0x1D}}, 0x1D,
     "Runtime error 29: cannot write to standard output (DOS error 29)\r\n"},
    {"disk full", "DiskFull", {{"short", true}}, 39, "Runtime error 39: standard output is full (disk full)\r\n"},
    // Carry with no usable error number still ends with a failure code.
    {"carry without a number", "CarryWithoutNumber", {{"error", 0}}, 29,
     "Runtime error 29: cannot write to standard output (DOS error 0)\r\n"},
    {"error number past an exit code", "ErrorPastExitCode", {{"error", 65535}}, 29,
     "Runtime error 29: cannot write to standard output (DOS error 65535)\r\n"},
};

// Every call after the write that failed is the message on handle 2 or the
// exit.
void expect_nothing_after_the_fault(const PcsimResult& r, const std::string& where) {
    auto lines = r.call_lines();
    size_t failed = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
        auto at = lines[i].find("; wrote ");
        if (at == std::string::npos || lines[i].find("BX=0001") == std::string::npos) continue;
        size_t wrote = std::stoul(lines[i].substr(at + 8));
        size_t asked = std::stoul(lines[i].substr(lines[i].find(" of ", at) + 4));
        if (wrote < asked) {
            failed = i;
            break;
        }
    }
    ASSERT_LT(failed, lines.size()) << where;
    for (size_t i = failed + 1; i < lines.size(); ++i) {
        bool message = lines[i].rfind("INT 21h AX=40", 0) == 0 && lines[i].find("BX=0002") != std::string::npos;
        bool exit = lines[i].rfind("INT 21h AX=4C", 0) == 0;
        EXPECT_TRUE(message || exit) << where << ": " << lines[i];
    }
}

void check_fault(Runner runner, bool redirect, const Fault& fault, size_t offset, const std::string& full) {
    PcsimRun run;
    run.scenario = fdptview_machine();
    run.scenario["dos"]["write_fault"] = fault.write_fault;
    run.scenario["dos"]["write_fault"]["offset"] = offset;
    run.program = "fdptview";
    run.runner = runner;
    run.redirect = redirect;
    auto r = runner == Runner::host ? testsupport::run_in_process(run) : run_pcsim(run);
    std::string where = std::string(fault.name) + " at " + std::to_string(offset) + (redirect ? " (file)" : " (console)");
    if (offset >= full.size()) {
        EXPECT_EQ(r.exit_code, 0) << where;
        EXPECT_EQ(r.out, full) << where;
        EXPECT_EQ(r.err, "") << where;
        return;
    }
    EXPECT_EQ(r.exit_code, fault.exit_code) << where;
    EXPECT_EQ(r.out, full.substr(0, offset)) << where;
    // One line on standard error.
    EXPECT_EQ(r.err, fault.message) << where;
    expect_nothing_after_the_fault(r, where);
}

std::string full_report(Runner runner) {
    PcsimRun run;
    run.scenario = fdptview_machine();
    run.program = "fdptview";
    run.runner = runner;
    return run_pcsim(run).out;
}

class OutputFaultEveryOffset : public ::testing::TestWithParam<std::tuple<Fault, bool>> {};

TEST_P(OutputFaultEveryOffset, OnTheHostRunner) {
    const auto& [fault, redirect] = GetParam();
    std::string full = full_report(Runner::host);
    ASSERT_GT(full.size(), 500u);
    // Offsets past the end are never reached: the run succeeds.
    for (size_t offset = 0; offset <= full.size() + 3; ++offset) {
        check_fault(Runner::host, redirect, fault, offset, full);
    }
}

INSTANTIATE_TEST_SUITE_P(Faults, OutputFaultEveryOffset,
                         ::testing::Combine(::testing::ValuesIn(faults), ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).id) +
                                    (std::get<1>(info.param) ? "_file" : "_console");
                         });

TEST(OutputFault, SampledOffsetsOnTheEmulatedRunner) {
    std::string full = full_report(Runner::emulated);
    ASSERT_EQ(full, full_report(Runner::host));
    const size_t offsets[] = {0, 1, 127, 128, 129, 255, 256, 300, full.size() - 1, full.size()};
    for (bool redirect : {true, false}) {
        for (const Fault& fault : faults) {
            for (size_t offset : offsets) check_fault(Runner::emulated, redirect, fault, offset, full);
        }
    }
}

}  // namespace

// The host build and the real EXE under the emulator print the same bytes
// and end with the same exit code, for every scenario in the repository and
// every run each scenario names; the real EXE runs with the store recorder,
// which fails the run at a store outside its own memory and DOS blocks.
#include <gtest/gtest.h>

#include <cctype>

#include "tests/support/pcsim_run.h"
#include "tests/support/scenario_runs.h"

using testsupport::PcsimRun;
using testsupport::Runner;
using testsupport::run_pcsim;

namespace {

using testsupport::ScenarioRun;

class RunnerAgreement : public ::testing::TestWithParam<ScenarioRun> {};

TEST_P(RunnerAgreement, BothRunnersPrintTheSameBytes) {
    const ScenarioRun& s = GetParam();
    std::string label = s.label();
    PcsimRun run;
    run.scenario = s.scenario;
    run.program = s.program;
    run.args = s.args;
    run.redirect = s.redirect;
    run.runner = Runner::host;
    auto host = run_pcsim(run);
    run.runner = Runner::emulated;
    // The real EXE stores only into its own memory block and the DOS
    // blocks it was given; a store anywhere else stops it as a fault.
    run.extra_options = {"--check-stores"};
    auto emulated = run_pcsim(run);
    EXPECT_EQ(host.exit_code, emulated.exit_code) << label << "\n" << host.err << emulated.err;
    EXPECT_EQ(host.out, emulated.out) << label;
    EXPECT_EQ(host.err, emulated.err) << label;
    EXPECT_EQ(host.committed, emulated.committed) << label;
    EXPECT_EQ(testsupport::int13_functions(host.calls), testsupport::int13_functions(emulated.calls)) << label;
    EXPECT_LT(host.exit_code, 124) << label << ": " << host.err;
    // A long search's progress line goes to the screen through the BIOS,
    // never into the report.
    EXPECT_EQ(host.out.find("(Esc stops)"), std::string::npos) << label;
    EXPECT_EQ(emulated.out.find("(Esc stops)"), std::string::npos) << label;
}

// Every scenario file of the repository, each run it names.
INSTANTIATE_TEST_SUITE_P(Scenarios, RunnerAgreement, ::testing::ValuesIn(testsupport::scenario_runs(
                                                        testsupport::source_path("tests/scenarios"))),
                         [](const ::testing::TestParamInfo<ScenarioRun>& info) {
                             std::string name;
                             for (char c : info.param.file) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name + "_" + std::to_string(info.index);
                         });

}  // namespace

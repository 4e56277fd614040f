// The snapshot runner ends every run as a fresh emulated run of the same
// machine does: same stop, exit code, output, committed output, call log and
// memory afterwards, for every run of every suite scenario, with the store
// recorder on. Each run goes through one runner per program, kept for the
// whole process: first cold or after another machine (the next run of the
// list, whose memory and drives differ), then again at once on the same
// machine, from the code the first run translated.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "testbed/emulator.h"
#include "testbed/snapshot_runner.h"
#include "tests/support/pcsim_run.h"
#include "tests/support/scenario_runs.h"

namespace {

using testsupport::ScenarioRun;

const std::vector<ScenarioRun>& all_runs() {
    static const std::vector<ScenarioRun> runs = testsupport::scenario_runs(testsupport::source_path("tests/scenarios"));
    return runs;
}

testbed::EmulationOptions recorder_on() {
    testbed::EmulationOptions options;
    options.check_stores = true;
    return options;
}

const testbed::MzImage& exe_of(const std::string& program) {
    static std::map<std::string, testbed::MzImage> images;
    auto found = images.find(program);
    if (found != images.end()) return found->second;
    std::string path = std::string(DOS_EXE_DIR) + (program == "geomchk" ? "/GEOMCHK.EXE" : "/FDPTVIEW.EXE");
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    testbed::MzImage image;
    std::string error;
    if (!testbed::parse_mz(file, image, error)) throw std::runtime_error(path + ": " + error);
    return images.emplace(program, image).first->second;
}

testbed::SnapshotRunner& runner_of(const std::string& program) {
    static std::map<std::string, std::unique_ptr<testbed::SnapshotRunner>> runners;
    auto& runner = runners[program];
    if (!runner) runner = std::make_unique<testbed::SnapshotRunner>(exe_of(program), recorder_on());
    return *runner;
}

std::unique_ptr<testbed::SimulatedPc> machine_of(const ScenarioRun& s) {
    auto pc = std::make_unique<testbed::SimulatedPc>(s.scenario);
    if (s.redirect) pc->set_stdout_redirected(true);
    pc->set_command_tail(s.tail());
    return pc;
}

void expect_same_end(testbed::SimulatedPc& fresh, testbed::SimulatedPc& snapshot, const std::string& label) {
    EXPECT_EQ(fresh.stop_reason(), snapshot.stop_reason()) << label;
    EXPECT_EQ(fresh.stop_message(), snapshot.stop_message()) << label;
    EXPECT_EQ(fresh.exit_code(), snapshot.exit_code()) << label;
    EXPECT_EQ(fresh.stdout_bytes(), snapshot.stdout_bytes()) << label;
    EXPECT_EQ(fresh.stderr_bytes(), snapshot.stderr_bytes()) << label;
    EXPECT_EQ(fresh.committed_stdout(), snapshot.committed_stdout()) << label;
    EXPECT_EQ(fresh.call_log(), snapshot.call_log()) << label;
    EXPECT_EQ(std::memcmp(fresh.memory(), snapshot.memory(), testbed::MEMORY_SIZE), 0) << label << ": memory differs";
}

class SnapshotAgreement : public ::testing::TestWithParam<size_t> {};

TEST_P(SnapshotAgreement, EndsAsAFreshRun) {
    const ScenarioRun& s = all_runs()[GetParam()];
    auto fresh = machine_of(s);
    testbed::run_exe(*fresh, exe_of(s.program), recorder_on());
    ASSERT_NE(fresh->stop_reason(), testbed::StopReason::running);

    const ScenarioRun& other = all_runs()[(GetParam() + 1) % all_runs().size()];
    runner_of(other.program).run(*machine_of(other));
    for (const char* when : {"after another machine", "again on the same machine"}) {
        auto snapshot = machine_of(s);
        runner_of(s.program).run(*snapshot);
        expect_same_end(*fresh, *snapshot, s.label() + ", " + when);
    }
}

// The program moves from one machine to the next: the code translated at
// the old place must not run where the next machine holds other bytes,
// nor the other way round.
TEST(SnapshotRunner, FollowsTheProgramToAnotherSegment) {
    ScenarioRun s = all_runs().front();
    for (const char* psp : {"1000", "2000", "1000", "2000"}) {
        s.scenario["program"] = {{"psp_segment", psp}, {"block_end", psp == std::string("1000") ? "2000" : "3000"}};
        auto fresh = machine_of(s);
        testbed::run_exe(*fresh, exe_of(s.program), recorder_on());
        ASSERT_EQ(fresh->stop_reason(), testbed::StopReason::exited) << fresh->stop_message();
        auto snapshot = machine_of(s);
        runner_of(s.program).run(*snapshot);
        expect_same_end(*fresh, *snapshot, s.label() + " with the PSP at " + psp);
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, SnapshotAgreement, ::testing::Range<size_t>(0, all_runs().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name;
                             for (char c : all_runs()[info.param].file) {
                                 name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             }
                             return name + "_" + std::to_string(info.param);
                         });

}  // namespace

// The host build and the real EXE under the emulator print the same bytes
// and end with the same exit code, for every scenario in the repository and
// every run each scenario names; the real EXE runs with the store recorder,
// which fails the run at a store outside its own memory and DOS blocks.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>

#include "tests/support/pcsim_run.h"

using testsupport::PcsimRun;
using testsupport::Runner;
using testsupport::run_pcsim;

namespace {

struct ScenarioRun {
    std::string file;
    PcsimRun run;
};

// Each scenario's "runs", or one run of each program without arguments.
std::vector<ScenarioRun> all_runs() {
    std::vector<ScenarioRun> runs;
    auto root = std::filesystem::path(testsupport::source_path("tests/scenarios"));
    std::vector<std::filesystem::path> files;
    for (auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (auto& path : files) {
        std::ifstream in(path);
        auto scenario = nlohmann::json::parse(in);
        nlohmann::json wanted = scenario.value("runs", nlohmann::json::array());
        if (wanted.empty()) {
            wanted = nlohmann::json::parse(R"([{"program": "fdptview"}, {"program": "geomchk"}])");
        }
        for (auto& w : wanted) {
            ScenarioRun s;
            s.file = std::filesystem::relative(path, root).string();
            s.run.scenario = scenario;
            s.run.program = w.value("program", "geomchk");
            s.run.args = w.value("args", std::vector<std::string>{});
            s.run.redirect = w.value("redirect", false);
            runs.push_back(s);
        }
    }
    return runs;
}

std::string run_label(const ScenarioRun& s) {
    std::string label = s.file + ": " + s.run.program;
    for (auto& a : s.run.args) label += " " + a;
    if (s.run.redirect) label += " (redirected)";
    return label;
}

void PrintTo(const ScenarioRun& s, std::ostream* os) { *os << run_label(s); }

class RunnerAgreement : public ::testing::TestWithParam<ScenarioRun> {};

TEST_P(RunnerAgreement, BothRunnersPrintTheSameBytes) {
    ScenarioRun s = GetParam();
    std::string label = run_label(s);
    s.run.runner = Runner::host;
    auto host = run_pcsim(s.run);
    s.run.runner = Runner::emulated;
    // The real EXE stores only into its own memory block and the DOS
    // blocks it was given; a store anywhere else stops it as a fault.
    s.run.extra_options = {"--check-stores"};
    auto emulated = run_pcsim(s.run);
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
INSTANTIATE_TEST_SUITE_P(Scenarios, RunnerAgreement, ::testing::ValuesIn(all_runs()),
                         [](const ::testing::TestParamInfo<ScenarioRun>& info) {
                             std::string name;
                             for (char c : info.param.file) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
                             return name + "_" + std::to_string(info.index);
                         });

}  // namespace

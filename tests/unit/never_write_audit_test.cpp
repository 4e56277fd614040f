// The one audit of the simulated PC: the programs only read. Over every
// scenario of the repository, each run it names and every option (and mix
// of options) that changes which BIOS calls are made, the call log holds no
// INT 13h function outside the one allow-list (read_only_int13.inc), and
// the machine never saw a write or format request.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

#include "tests/support/int13_audit.h"
#include "tests/support/pcsim_run.h"

using testsupport::PcsimRun;

namespace {

std::vector<std::vector<std::string>> option_sets(const nlohmann::json& scenario) {
    std::vector<std::vector<std::string>> sets = {
        {},           {"/E"},       {"/S"},           {"/SL"},          {"/A"},
        {"/R"},       {"/R512"},    {"/RUP"},         {"/A", "/D"},     {"/SL", "/E"},
        {"/S", "/R"}, {"/E", "/S", "/RU1"}, {"/A", "/E", "/R16"}, {"/D", "/E", "/S", "/A", "/R"},
        {"0", "255"}, {"0", "255", "/A"}};
    for (auto& run : scenario.value("runs", nlohmann::json::array())) {
        sets.push_back(run.value("args", std::vector<std::string>{}));
    }
    return sets;
}

TEST(NeverWriteAudit, EveryScenarioEveryOption) {
    auto root = std::filesystem::path(testsupport::source_path("tests/scenarios"));
    std::vector<std::filesystem::path> files;
    for (auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_FALSE(files.empty());
    size_t runs = 0;
    for (auto& path : files) {
        std::ifstream in(path);
        auto scenario = nlohmann::json::parse(in);
        auto sets = option_sets(scenario);
        scenario.erase("runs");
        for (const char* program : {"geomchk", "fdptview"}) {
            for (auto& args : sets) {
                PcsimRun run;
                run.scenario = scenario;
                run.program = program;
                run.args = args;
                // A linear walk over a handler that answers every LBA would
                // take 2^31 reads; the calls up to the limit are audited.
                run.call_limit = 20000;
                auto r = testsupport::run_in_process(run);
                ++runs;
                std::string label = path.filename().string() + " " + program;
                for (auto& a : args) label += " " + a;
                for (const std::string& v : testsupport::int13_audit(r.calls)) ADD_FAILURE() << label << ": " << v;
                if (std::string(program) == "fdptview") {
                    EXPECT_TRUE(testsupport::int13_functions(r.calls).empty()) << label;
                }
            }
        }
    }
    RecordProperty("runs", static_cast<int>(runs));
}

}  // namespace

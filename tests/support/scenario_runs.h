// The runs of the suite's scenarios: every file under tests/scenarios/ and
// each run its "runs" names (or one run of each program without arguments),
// for the tests and the benchmark that go over all of them.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testsupport {

struct ScenarioRun {
    std::string file;         // relative to tests/scenarios/
    nlohmann::json scenario;  // the whole file
    std::string program = "geomchk";
    std::vector<std::string> args;
    bool redirect = false;

    // The command tail as pcsim builds it: a blank before each argument.
    std::string tail() const;
    // "FILE: PROGRAM ARGS (redirected)".
    std::string label() const;
};

// How GoogleTest shows a run.
inline void PrintTo(const ScenarioRun& s, std::ostream* os) { *os << s.label(); }

// In file order, each file's runs in their order.
std::vector<ScenarioRun> scenario_runs(const std::string& scenarios_folder);

}  // namespace testsupport

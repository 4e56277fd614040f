/*
 * Turns a folder of scenario files into a flat, ordered list of program runs. Each run carries its
 * own copy of the parsed scenario and can render its command tail and a readable label.
 */
#include "tests/support/scenario_runs.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace testsupport {

std::string ScenarioRun::tail() const {
    std::string text;
    for (auto& a : args) text += " " + a;
    return text;
}

std::string ScenarioRun::label() const {
    return file + ": " + program + tail() + (redirect ? " (redirected)" : "");
}

std::vector<ScenarioRun> scenario_runs(const std::string& scenarios_folder) {
    std::vector<ScenarioRun> runs;
    auto root = std::filesystem::path(scenarios_folder);
    std::vector<std::filesystem::path> files;
    for (auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        if (entry.path().extension() == ".json") files.push_back(entry.path());
    }
    // Directory iteration has no fixed order, so sorting keeps the list the same between machines.
    std::sort(files.begin(), files.end());
    for (auto& path : files) {
        std::ifstream in(path);
        auto scenario = nlohmann::json::parse(in);
        nlohmann::json wanted = scenario.value("runs", nlohmann::json::array());
        // A missing "runs" and an empty one both end here.
        if (wanted.empty()) {
            wanted = nlohmann::json::parse(R"([{"program": "fdptview"}, {"program": "geomchk"}])");
        }
        for (auto& w : wanted) {
            ScenarioRun s;
            s.file = std::filesystem::relative(path, root).string();
            s.scenario = scenario;
            // An entry without "program" runs geomchk.
            s.program = w.value("program", "geomchk");
            s.args = w.value("args", std::vector<std::string>{});
            s.redirect = w.value("redirect", false);
            runs.push_back(s);
        }
    }
    return runs;
}

}  // namespace testsupport

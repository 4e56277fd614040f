// The one set of expected reports (tests/expected/reports.txt and the files
// it names), as the C++ tests read it. The shell tests of real BIOSes read
// the same list.
#pragma once

#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace testsupport {

struct ExpectedReport {
    std::string setup;  // the BIOS setup; for the simulated PC also the scenario's name
    std::string where;  // "both", "real" or "sim"
    std::string file;   // relative to tests/expected
    std::set<int> int13;  // the INT 13h functions the run calls
    std::string program;  // "geomchk" or "fdptview"
    std::vector<std::string> args;

    bool on_simulated_pc() const { return where == "both" || where == "sim"; }
    // The setup, program and arguments, for messages.
    std::string name() const;
    // The report's bytes.
    std::string text() const;
};

// For test names and messages: the setup, program and arguments.
inline void PrintTo(const ExpectedReport& e, std::ostream* os) { *os << e.name(); }

// Every line of the list, in order; throws on a malformed line.
const std::vector<ExpectedReport>& expected_reports();

// The entry of a run, or nullptr.
const ExpectedReport* find_expected_report(const std::string& setup, const std::string& program,
                                           const std::vector<std::string>& args);

// The part of a report from the line "Drive #N (XXh)" on (its blank line
// before it included): what the drive checks of drives N and up print.
std::string report_from_drive(const std::string& report, int drive);

}  // namespace testsupport

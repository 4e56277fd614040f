// Runs pcsim as a test would from the shell: a scenario, a program, its
// arguments, and the two runners.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace testsupport {

enum class Runner { host, emulated };

struct PcsimRun {
    nlohmann::json scenario = nlohmann::json::object();
    std::string program = "geomchk";
    std::vector<std::string> args;
    bool redirect = false;
    Runner runner = Runner::host;
    std::vector<std::string> extra_options;  // e.g. {"--tail", " /S"}
    uint64_t call_limit = 0;                 // run_in_process only: stop after this many calls
};

struct PcsimResult {
    int exit_code = -1;
    std::string out;        // the program's standard output
    std::string err;        // the program's standard error and pcsim's own lines
    std::string calls;      // the call log
    std::string committed;  // the committed part of the output
    std::string screen;     // what reached the screen through the BIOS, not DOS
    std::vector<std::string> call_lines() const;
};

PcsimResult run_pcsim(const PcsimRun& run);

// The host runner in this process, without pcsim: the same machine and
// program, for tests that run thousands of times. The command tail is built
// as pcsim builds it; extra_options are not supported.
PcsimResult run_in_process(const PcsimRun& run);

// Text with every "\n" turned into CR LF, for writing expected output.
std::string crlf(const std::string& lines);

// The INT 13h functions (AH) of the calls in a call log, in order.
std::vector<int> int13_functions(const std::string& calls);

// The path of a file in the source tree.
std::string source_path(const std::string& relative);

// The machine of a scenario file in the source tree: the file's JSON
// without its list of runs.
nlohmann::json scenario_machine(const std::string& relative);

}  // namespace testsupport

// Runs one drive check (or one report function) of GEOMCHK in this
// process against a simulated PC, with the run-wide state reset first, and
// keeps what the machine saw: standard output and the call log.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/text_output.h"
#include "geomchk/bios_disk/ext_info.h"
#include "geomchk/drive_report/ata_identify.h"
#include "geomchk/drive_report/check_drive.h"
#include "geomchk/run_state/settings.h"
#include "platform/host/host_machine.h"
#include "testbed/simulated_pc.h"
#include "tests/support/int13_audit.h"
#include "tests/support/pcsim_run.h"
#include "tests/support/run_state.h"

namespace drive_report_test {

using nlohmann::json;
using testsupport::crlf;

struct Options {
    bool ext_disabled = false;
    bool ata_identify = false;
    bool debug = false;
    bool hidden_search = false;
};

struct Outcome {
    std::string out;
    std::string calls;
    std::vector<int> functions;  // INT 13h AH of every call, in order
    std::vector<std::string> int13_lines;
};

// The run issued only INT 13h functions that read or ask.
inline void expect_only_allowed_int13(const std::string& calls) {
    for (const std::string& v : testsupport::int13_audit(calls)) ADD_FAILURE() << v;
}

// A fresh run's state, then the options.
inline void reset_run_state(const Options& o) {
    testsupport::reset_run_state();
    settings.ext_disabled = o.ext_disabled;
    settings.ata_identify = o.ata_identify;
    settings.debug_mode = o.debug;
    settings.hidden_search = o.hidden_search;
}

struct DriveList {
    std::vector<uint8_t> drives;
    bool strict = false;
};

// The drives a run checks; read by the captureless entry below.
inline DriveList& current_drives() {
    static DriveList list;
    return list;
}

inline void (*&current_body())() {
    static void (*body)() = nullptr;
    return body;
}

inline Outcome outcome_of(testbed::SimulatedPc& pc) {
    Outcome o;
    o.out = pc.stdout_bytes();
    o.calls = pc.call_log_text();
    o.functions = testsupport::int13_functions(o.calls);
    std::istringstream in(o.calls);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("INT 13h", 0) == 0) o.int13_lines.push_back(line);
    }
    expect_only_allowed_int13(o.calls);
    return o;
}

// Runs `body` (output opened before, flushed after) on the scenario.
inline Outcome run_body(const json& scenario, const Options& options, void (*body)()) {
    testbed::SimulatedPc pc(scenario);
    reset_run_state(options);
    current_body() = body;
    host::run_program(pc, [] {
        output_open();
        current_body()();
        out_flush();
    });
    return outcome_of(pc);
}

// check_drive for each drive in turn, as the drive walk would call it.
inline Outcome run_check(const json& scenario, std::vector<uint8_t> drives, bool strict, const Options& options = {}) {
    current_drives() = DriveList{drives, strict};
    return run_body(scenario, options, [] {
        for (uint8_t d : current_drives().drives) check_drive(d, current_drives().strict);
    });
}

inline Outcome run_check(const json& scenario, uint8_t drive, bool strict, const Options& options = {}) {
    return run_check(scenario, std::vector<uint8_t>{drive}, strict, options);
}

// "AX=4100 BX=55AA ..." -> the value of one register at the call ("in") or
// at return ("out") of an INT 13h log line.
inline uint16_t logged_register(const std::string& line, const std::string& name, bool at_return) {
    const size_t arrow = line.find("->");
    const size_t from = at_return ? arrow : 0;
    const size_t pos = line.find(name + "=", from);
    if (pos == std::string::npos || (!at_return && pos > arrow)) return 0xDEAD;
    return static_cast<uint16_t>(std::stoul(line.substr(pos + name.size() + 1, 4), nullptr, 16));
}

// One size line from hand-computed field texts, right-aligned in the
// columns of the report (widths 15, 18, 15, 11, 8).
inline std::string size_columns(const std::string& total, const std::string& bytes, const std::string& mib,
                                const std::string& gib, const std::string& tib) {
    auto field = [](const std::string& v, size_t width) {
        return " " + (v.size() < width ? std::string(width - v.size(), ' ') : std::string()) + v;
    };
    return field(total, 15) + field(bytes, 18) + field(mib, 15) + field(gib, 11) + field(tib, 8);
}

inline const char* const SIZE_HEADER = "   Total Sectors              Bytes             MiB         GiB      TiB";

}  // namespace drive_report_test

// The audit of a run's INT 13h calls against the one allow-list of
// functions that only read or ask (read_only_int13.inc).
#pragma once

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "tests/support/pcsim_run.h"

namespace testsupport {

inline const std::set<int>& read_only_int13() {
    static const std::set<int> functions = {
#include "tests/support/read_only_int13.inc"
    };
    return functions;
}

// What the audit finds in a call log: one line for each INT 13h call of a
// function outside the list and for each write the machine refused. Empty
// when the run only read and asked.
inline std::vector<std::string> int13_audit(const std::string& calls) {
    std::vector<std::string> found;
    for (int f : int13_functions(calls)) {
        if (read_only_int13().count(f) == 0) {
            char line[40];
            std::snprintf(line, sizeof line, "INT 13h function %02Xh", f);
            found.push_back(line);
        }
    }
    if (calls.find("WRITE FUNCTION REFUSED") != std::string::npos) found.push_back("a write function was refused");
    return found;
}

}  // namespace testsupport

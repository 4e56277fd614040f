// Runs one piece of GEOMCHK's sector probing in this process against a
// simulated PC and keeps what the machine saw: standard output, the call
// log, the exit code. The body sets the run-wide globals it needs
// (settings, ext_info, ext_in_use) itself.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/text_output.h"
#include "geomchk/bios_disk/ext_info.h"
#include "geomchk/run_state/settings.h"
#include "platform/host/host_machine.h"
#include "platform/machine.h"
#include "testbed/simulated_pc.h"
#include "tests/support/int13_audit.h"
#include "tests/support/run_state.h"

namespace sector_test {

using nlohmann::json;

struct Outcome {
    int exit_code = 0;
    std::string out;
    std::string committed;
    std::vector<std::string> calls;
    std::vector<uint8_t> memory;  // the machine's memory after the run

    // The INT 13h read calls (AH=02h and 42h), in order.
    std::vector<std::string> reads() const {
        std::vector<std::string> r;
        for (const std::string& c : calls) {
            if (c.rfind("INT 13h AX=02", 0) == 0 || c.rfind("INT 13h AX=42", 0) == 0) r.push_back(c);
        }
        return r;
    }
    // The LBAs of those reads, in order.
    std::vector<int64_t> read_lbas() const {
        std::vector<int64_t> lbas;
        for (const std::string& line : reads()) {
            size_t at = line.find(" LBA ");
            lbas.push_back(static_cast<int64_t>(std::stoull(line.substr(at + 5))));
        }
        return lbas;
    }
    std::vector<std::string> int13() const {
        std::vector<std::string> r;
        for (const std::string& c : calls) {
            if (c.rfind("INT 13h", 0) == 0) r.push_back(c);
        }
        return r;
    }
};

inline std::function<void()>& current_body() {
    static std::function<void()> body;
    return body;
}


inline Outcome run(const json& scenario, std::function<void()> body, bool redirect = false) {
    testbed::SimulatedPc pc(scenario);
    pc.set_stdout_redirected(redirect);
    current_body() = std::move(body);
    Outcome o;
    o.exit_code = host::run_program(pc, [] {
        testsupport::reset_run_state();
        output_open();
        current_body()();
        out_flush();
    });
    o.out = pc.stdout_bytes();
    o.committed = pc.committed_stdout();
    o.calls = pc.call_log();
    o.memory.assign(pc.memory(), pc.memory() + testbed::MEMORY_SIZE);
    return o;
}

// One hard disk 80h with the given geometry and "media" key.
inline json one_disk(uint32_t cylinders, uint32_t heads, uint32_t sectors, const json& media = json::object()) {
    json drive = {{"drive", "80"}, {"cylinders", cylinders}, {"heads", heads}, {"sectors", sectors}};
    if (!media.empty()) drive["media"] = media;
    return json{{"bios", {{"drives", json::array({drive})}}}};
}

// No INT 13h function that writes, formats or verifies-and-writes may ever
// appear: the programs issue 02h, 08h, 15h, 25h, 41h, 42h and 48h only.
inline void expect_no_write_function(const Outcome& o, const std::string& where) {
    for (const std::string& c : o.int13()) {
        int ah = std::stoi(c.substr(11, 2), nullptr, 16);
        EXPECT_TRUE(testsupport::read_only_int13().count(ah)) << where << ": " << c;
        EXPECT_EQ(c.find("WRITE FUNCTION REFUSED"), std::string::npos) << where << ": " << c;
    }
}

// The largest block the program's heap can hand out now (found by trying).
inline uint16_t largest_heap_block() {
    uint32_t low = 0, high = 0x10000;  // low fits, high does not
    while (high - low > 1) {
        uint32_t mid = (low + high) / 2;
        void* b = heap_alloc(static_cast<uint16_t>(mid));
        if (b != nullptr) {
            heap_free(b);
            low = mid;
        } else {
            high = mid;
        }
    }
    return static_cast<uint16_t>(low);
}

// A register image from a call log line, e.g. value_of(line, "CX=") at the
// call (before "->") or after it.
inline uint16_t entry_register(const std::string& line, const std::string& name) {
    size_t at = line.find(name + "=");
    return static_cast<uint16_t>(std::stoul(line.substr(at + name.size() + 1, 4), nullptr, 16));
}

}  // namespace sector_test

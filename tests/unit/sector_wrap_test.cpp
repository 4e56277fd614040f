// Handlers that wrap sector addresses, and those that only look alike:
// the wrap line and the bounded size for the first, neither for a blank
// disk (no verdict), a handler that echoes its previous transfer (the
// echo line) or a real hidden area. Each case runs on both runners, the
// dichotomy on every drive and the linear walk where its walk is short.
#include <gtest/gtest.h>

#include "tests/support/pcsim_run.h"

using testsupport::PcsimRun;
using testsupport::PcsimResult;
using testsupport::Runner;

namespace {

const std::string OVERFLOW_LINE =
    "*** INT 13h handler doesn't respond correctly to overflow sectors or Drive has >2G hidden sectors";
const std::string ECHO_LINE = "*** INT 13h handler repeats the previous read's data for overflow sectors";
const std::string WRAP_PREFIX = "*** INT 13h handler wraps sector addresses";
const std::string DELTA_PREFIX = "Delta = ";

struct WrapCase {
    const char* scenario;  // under tests/scenarios/
    std::vector<std::string> args;
    std::vector<std::string> lines;   // whole lines, in this order
    std::vector<std::string> absent;  // no line starts with one of these
};

const std::string AWARD = "drive_report/award440bx-200g.json";
const std::string WRAPS = "sector_probing/wrapped_addresses.json";
const std::string WRAPS_SMALL = "sector_probing/wrapped_addresses_linear.json";

const WrapCase wrap_cases[] = {
    // Award 4.51PG: reads at 2^28 and up come from LBA 0 on.
    {AWARD.c_str(), {"/S", "$80"},
     {OVERFLOW_LINE, "*** INT 13h handler wraps sector addresses at 2^28: LBA 268435456 reads LBA 0",
      "Real found size differs from reported by INT13h handler:",
      "       268435440       137438945280       131071.99       128.0      0.1", "Delta = 251921376 Sector(s)"},
     {ECHO_LINE}},
    // A 32-bit handler, 3 TiB disk, AH=48h capped at 2^32 - 1.
    {WRAPS.c_str(), {"/S", "$80"},
     {OVERFLOW_LINE, "*** INT 13h handler wraps sector addresses at 2^32: LBA 4294967296 reads LBA 0",
      "Delta = 1 Sector(s)"},
     {ECHO_LINE}},
    // Byte offsets computed in 32 bits.
    {WRAPS.c_str(), {"/S", "$81"},
     {OVERFLOW_LINE, "*** INT 13h handler wraps sector addresses at 2^23: LBA 8388608 reads LBA 0",
      "Delta = 388608 Sector(s)"},
     {ECHO_LINE}},
    // The same wrap on a disk whose in-range sectors are all blank.
    {WRAPS.c_str(), {"/S", "$82"}, {OVERFLOW_LINE}, {WRAP_PREFIX, ECHO_LINE, DELTA_PREFIX}},
    // A handler that repeats its previous transfer past the end.
    {WRAPS.c_str(), {"/S", "$83"}, {OVERFLOW_LINE, ECHO_LINE}, {WRAP_PREFIX, DELTA_PREFIX}},
    // A real hidden area reaching past 2^20 and 2^21.
    {WRAPS.c_str(), {"/S", "$84"}, {"Delta = 2000000 Sector(s)"}, {WRAP_PREFIX, ECHO_LINE, OVERFLOW_LINE}},
    // A wrap at 2^20, both strategies.
    {WRAPS_SMALL.c_str(), {"/SL", "$80"},
     {"*** INT 13h handler wraps sector addresses at 2^20: LBA 1048576 reads LBA 0", "Delta = 576 Sector(s)"},
     {ECHO_LINE, OVERFLOW_LINE}},
    {WRAPS_SMALL.c_str(), {"/S", "$80"},
     {"*** INT 13h handler wraps sector addresses at 2^20: LBA 1048576 reads LBA 0", "Delta = 576 Sector(s)"},
     {ECHO_LINE, OVERFLOW_LINE}},
    {WRAPS_SMALL.c_str(), {"/SL", "$81"}, {"Delta = 2576 Sector(s)"}, {WRAP_PREFIX, ECHO_LINE}},
    {WRAPS_SMALL.c_str(), {"/S", "$81"}, {"Delta = 2576 Sector(s)"}, {WRAP_PREFIX, ECHO_LINE}},
    {WRAPS_SMALL.c_str(), {"/SL", "$82"}, {ECHO_LINE, "Delta = 2576 Sector(s)"}, {WRAP_PREFIX}},
    {WRAPS_SMALL.c_str(), {"/S", "$82"}, {ECHO_LINE, "Delta = 2576 Sector(s)"}, {WRAP_PREFIX}},
    {WRAPS_SMALL.c_str(), {"/SL", "$83"}, {"Delta = 2576 Sector(s)"}, {WRAP_PREFIX, ECHO_LINE}},
    {WRAPS_SMALL.c_str(), {"/S", "$83"}, {"Delta = 2576 Sector(s)"}, {WRAP_PREFIX, ECHO_LINE}},
};

class WrappedAddresses : public ::testing::TestWithParam<Runner> {};

TEST_P(WrappedAddresses, WrapLineAndBoundedSize) {
    for (const WrapCase& c : wrap_cases) {
        PcsimRun run;
        run.scenario = testsupport::scenario_machine(std::string("tests/scenarios/") + c.scenario);
        run.args = c.args;
        run.runner = GetParam();
        PcsimResult r = testsupport::run_pcsim(run);
        std::string label = std::string(c.scenario) + ":";
        for (const std::string& a : c.args) label += " " + a;
        ASSERT_EQ(r.exit_code, 0) << label << ": " << r.err;
        size_t at = 0;
        for (const std::string& line : c.lines) {
            size_t found = r.out.find("\r\n" + line + "\r\n", at);
            EXPECT_NE(found, std::string::npos) << label << ": " << line << "\n" << r.out;
            if (found != std::string::npos) at = found + 2;
        }
        for (const std::string& prefix : c.absent) {
            EXPECT_EQ(r.out.find("\r\n" + prefix), std::string::npos) << label << ": " << prefix << "\n" << r.out;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Runners, WrappedAddresses, ::testing::Values(Runner::host, Runner::emulated),
                         [](const auto& info) { return std::string(info.param == Runner::host ? "Host" : "Emulated"); });

}  // namespace

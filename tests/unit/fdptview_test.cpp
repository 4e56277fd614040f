// FDPTVIEW against scenarios whose expected reports are written out here by
// hand from the tables the scenarios place.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/pcsim_run.h"

using testsupport::crlf;
using testsupport::PcsimRun;
using testsupport::Runner;
using testsupport::run_pcsim;

namespace {

// Takes the bare file name with its extension, so the one string in a case both locates the
// scenario here and supplies the stem of the test's name further down.
nlohmann::json load_scenario(const std::string& name) {
    return testsupport::scenario_machine("tests/scenarios/fdptview/" + name);
}

// Both members point at string literals, which live as long as the process, so the parameter
// generators can copy a case freely.
struct ReportCase {
    const char* scenario;
    // Written with plain "\n" to keep the tables readable; the test passes it through crlf before
    // comparing, as the program ends its lines in CR LF.
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// ReportCase. Without it a failing test would show the parameter as raw bytes instead of the
// scenario's name.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.scenario; }

const ReportCase report_cases[] = {
    {"consistent_pair.json",
     "*** INT 41h correctly defines 4 FDPTs probably ***\n"
     "=== INT 41h ===\n"
     "Addr[0]: F000:E401 - Int 13h Drive 80h (Old Primary Master)\n"
     "Cylinders: 615 (0267h)\n"
     "Heads:     4 (04h)\n"
     "Sectors:   17 (11h)\n"
     "\n"
     "Addr[1]: F000:E411 - Int 13h Drive 81h (Old Primary Slave)\n"
     "Cylinders: 1024 (0400h)\n"
     "Heads:     16 (10h)\n"
     "Sectors:   63 (3Fh)\n"
     "\n"
     "Addr[2]: F000:E421 - Int 13h Drive 82h (Old Secondary Master)\n"
     "Cylinders: 65535 (FFFFh)\n"
     "Heads:     255 (FFh)\n"
     "Sectors:   255 (FFh)\n"
     "\n"
     "Addr[3]: F000:E431 - Int 13h Drive 83h (Old Secondary Slave)\n"
     "Cylinders: 0 (0000h)\n"
     "Heads:     0 (00h)\n"
     "Sectors:   0 (00h)\n"
     "\n"
     "=== INT 46h ===\n"
     "Addr[0]: F000:E411 - Int 13h Drive 81h (Old Primary Slave)\n"
     "Cylinders: 1024 (0400h)\n"
     "Heads:     16 (10h)\n"
     "Sectors:   63 (3Fh)\n"
     "\n"},
    {"equal_vectors.json",
     "*** INT 46h is equal to INT 41h and incorrect probably ***\n"
     "=== INT 41h ===\n"
     "Addr[0]: 9FC0:003D - Int 13h Drive 80h (Old Primary Master)\n"
     "Apparent Cylinders: 992 (03E0h)\n"
     "Apparent Heads:     32 (20h)\n"
     "Apparent Sectors:   63 (3Fh)\n"
     "  Actual Cylinders: 1984 (07C0h)\n"
     "  Actual Heads:     16 (10h)\n"
     "  Actual Sectors:   63 (3Fh)\n"
     "\n"
     "Addr[1]: 9FC0:004D - Int 13h Drive 81h (Old Primary Slave)\n"
     "Cylinders: 0 (0000h)\n"
     "Heads:     0 (00h)\n"
     "Sectors:   0 (00h)\n"
     "\n"
     "Addr[2]: 9FC0:005D - Int 13h Drive 82h (Old Secondary Master)\n"
     "Cylinders: 0 (0000h)\n"
     "Heads:     0 (00h)\n"
     "Sectors:   0 (00h)\n"
     "\n"
     "Addr[3]: 9FC0:006D - Int 13h Drive 83h (Old Secondary Slave)\n"
     "Cylinders: 0 (0000h)\n"
     "Heads:     0 (00h)\n"
     "Sectors:   0 (00h)\n"
     "\n"
     "=== INT 46h ===\n"
     "Addr[0]: 9FC0:003D - Int 13h Drive 81h (Old Primary Slave)\n"
     "Apparent Cylinders: 992 (03E0h)\n"
     "Apparent Heads:     32 (20h)\n"
     "Apparent Sectors:   63 (3Fh)\n"
     "  Actual Cylinders: 1984 (07C0h)\n"
     "  Actual Heads:     16 (10h)\n"
     "  Actual Sectors:   63 (3Fh)\n"
     "\n"},
    {"signatures.json",
     "=== INT 41h ===\n"
     "Addr[0]: E000:0100 - Int 13h Drive 80h (Old Primary Master)\n"
     "Apparent Cylinders: 4092 (0FFCh)\n"
     "Apparent Heads:     15 (0Fh)\n"
     "Apparent Sectors:   63 (3Fh)\n"
     "  Actual Cylinders: 16368 (3FF0h)\n"
     "  Actual Heads:     255 (FFh)\n"
     "  Actual Sectors:   255 (FFh)\n"
     "\n"
     "Addr[1]: E000:0110 - Int 13h Drive 81h (Old Primary Slave)\n"
     "Cylinders: 1023 (03FFh)\n"
     "Heads:     255 (FFh)\n"
     "Sectors:   63 (3Fh)\n"
     "\n"
     "Addr[2]: E000:0120 - Int 13h Drive 82h (Old Secondary Master)\n"
     "Cylinders: 306 (0132h)\n"
     "Heads:     4 (04h)\n"
     "Sectors:   17 (11h)\n"
     "\n"
     "Addr[3]: E000:0130 - Int 13h Drive 83h (Old Secondary Slave)\n"
     "Cylinders: 0 (0000h)\n"
     "Heads:     0 (00h)\n"
     "Sectors:   0 (00h)\n"
     "\n"
     "=== INT 46h ===\n"
     "Addr[0]: D000:0200 - Int 13h Drive 81h (Old Primary Slave)\n"
     "Apparent Cylinders: 65535 (FFFFh)\n"
     "Apparent Heads:     255 (FFh)\n"
     "Apparent Sectors:   255 (FFh)\n"
     "  Actual Cylinders: 65535 (FFFFh)\n"
     "  Actual Heads:     255 (FFh)\n"
     "  Actual Sectors:   255 (FFh)\n"
     "\n"},
    {"segment_wrap.json",
     "*** INT 41h correctly defines 4 FDPTs probably ***\n"
     "=== INT 41h ===\n"
     "Addr[0]: 8000:FFF0 - Int 13h Drive 80h (Old Primary Master)\n"
     "Cylinders: 100 (0064h)\n"
     "Heads:     1 (01h)\n"
     "Sectors:   2 (02h)\n"
     "\n"
     "Addr[1]: 8000:0000 - Int 13h Drive 81h (Old Primary Slave)\n"
     "Cylinders: 200 (00C8h)\n"
     "Heads:     3 (03h)\n"
     "Sectors:   4 (04h)\n"
     "\n"
     "Addr[2]: 8000:0010 - Int 13h Drive 82h (Old Secondary Master)\n"
     "Cylinders: 300 (012Ch)\n"
     "Heads:     5 (05h)\n"
     "Sectors:   6 (06h)\n"
     "\n"
     "Addr[3]: 8000:0020 - Int 13h Drive 83h (Old Secondary Slave)\n"
     "Cylinders: 400 (0190h)\n"
     "Heads:     7 (07h)\n"
     "Sectors:   8 (08h)\n"
     "\n"
     "=== INT 46h ===\n"
     "Addr[0]: 8000:0000 - Int 13h Drive 81h (Old Primary Slave)\n"
     "Cylinders: 200 (00C8h)\n"
     "Heads:     3 (03h)\n"
     "Sectors:   4 (04h)\n"
     "\n"},
    {"word_straddle.json",
     "=== INT 41h ===\n"
     "Addr[0]: 8000:FFFF - Int 13h Drive 80h (Old Primary Master)\n"
     "Cylinders: 4660 (1234h)\n"
     "Heads:     9 (09h)\n"
     "Sectors:   17 (11h)\n"
     "\n"
     "Addr[1]: 8000:000F - Int 13h Drive 81h (Old Primary Slave)\n"
     "Cylinders: 0 (0000h)\n"
     "Heads:     0 (00h)\n"
     "Sectors:   0 (00h)\n"
     "\n"
     "Addr[2]: 8000:001F - Int 13h Drive 82h (Old Secondary Master)\n"
     "Cylinders: 0 (0000h)\n"
     "Heads:     0 (00h)\n"
     "Sectors:   0 (00h)\n"
     "\n"
     "Addr[3]: 8000:002F - Int 13h Drive 83h (Old Secondary Slave)\n"
     "Cylinders: 0 (0000h)\n"
     "Heads:     0 (00h)\n"
     "Sectors:   0 (00h)\n"
     "\n"
     "=== INT 46h ===\n"
     "Addr[0]: 7000:FFF6 - Int 13h Drive 81h (Old Primary Slave)\n"
     "Apparent Cylinders: 1000 (03E8h)\n"
     "Apparent Heads:     64 (40h)\n"
     "Apparent Sectors:   63 (3Fh)\n"
     "  Actual Cylinders: 43981 (ABCDh)\n"
     "  Actual Heads:     16 (10h)\n"
     "  Actual Sectors:   40 (28h)\n"
     "\n"},
};

// The fixture holds no state of its own; everything a test needs comes from the tuple of case,
// runner and whether stdout is redirected.
class FdptviewReport : public ::testing::TestWithParam<std::tuple<ReportCase, Runner, bool>> {};

TEST_P(FdptviewReport, PrintsTheTablesBehindBothVectors) {
    // The names bind by position, so their order must follow the tuple in the fixture's base
    // class.
    const auto& [c, runner, redirect] = GetParam();
    PcsimRun run;
    run.scenario = load_scenario(c.scenario);
    run.program = "fdptview";
    run.runner = runner;
    run.redirect = redirect;
    auto r = run_pcsim(run);
    // The runner's error text is appended only on failure, to show why the program stopped.
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, crlf(c.expected));
    // Checked apart from the exit code, so that a message on the error stream fails the test even
    // when the run ends with 0.
    EXPECT_EQ(r.err, "");
    // The viewer reads memory only: its one BIOS or DOS call besides its
    // output is the device query, and no disk service is ever called.
    EXPECT_EQ(testsupport::int13_functions(r.calls).size(), 0u);
}

// Combine forms the full cross product: 5 scenarios, 2 runners and 2 output targets make 20 tests,
// all held to the same expected text for a given scenario.
INSTANTIATE_TEST_SUITE_P(Scenarios, FdptviewReport,
                         ::testing::Combine(::testing::ValuesIn(report_cases),
                                            ::testing::Values(Runner::host, Runner::emulated),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             std::string name = std::get<0>(info.param).scenario;
                             // GoogleTest accepts only letters, digits and underscores in a test
                             // name, so the name is cut at its dot: "consistent_pair.json" becomes
                             // "consistent_pair".
                             name = name.substr(0, name.find('.'));
                             // The two suffixes keep the names unique, which GoogleTest requires;
                             // a full one reads "consistent_pair_host_console".
                             name += std::get<1>(info.param) == Runner::host ? "_host" : "_emulated";
                             name += std::get<2>(info.param) ? "_file" : "_console";
                             return name;
                         });

// On the console every line reaches DOS as its own write; redirected to a
// file the text goes out in 128-byte pieces plus the rest at exit.
TEST(FdptviewOutput, ConsoleWritesLinesFileWritesBufferfuls) {
    for (Runner runner : {Runner::host, Runner::emulated}) {
        for (bool redirect : {false, true}) {
            // Built afresh for each combination, so no setting carries over from the previous run.
            PcsimRun run;
            // This report is well over 128 bytes long, so the redirected run has to show at least
            // one full piece before the rest.
            run.scenario = load_scenario("consistent_pair.json");
            run.program = "fdptview";
            run.runner = runner;
            run.redirect = redirect;
            auto r = run_pcsim(run);
            std::vector<size_t> sizes;
            for (auto& line : r.call_lines()) {
                auto at = line.find("; wrote ");
                // rfind with position 0 is a prefix test. AH=40h is the DOS write call, and
                // leaving the last two digits of AX open accepts any value in AL.
                if (line.rfind("INT 21h AX=40", 0) == 0 && at != std::string::npos) {
                    // The 8 is the length of "; wrote ", and stoul stops at the first character
                    // that is not a digit, so text after the count does no harm.
                    sizes.push_back(std::stoul(line.substr(at + 8)));
                }
            }
            // An ASSERT rather than an EXPECT, because sizes.back() below is undefined on an empty
            // vector.
            ASSERT_FALSE(sizes.empty());
            size_t total = 0;
            for (size_t s : sizes) total += s;
            // The counted writes must account for the whole output; the offsets summed up below
            // rely on this to stay inside r.out.
            EXPECT_EQ(total, r.out.size());
            if (redirect) {
                // Leaves out the last write, which may be shorter: 300 bytes would go out as 128,
                // 128 and 44. Writing i + 1 on the left avoids subtracting from an unsigned size.
                for (size_t i = 0; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 128u);
                EXPECT_LE(sizes.back(), 128u);
            } else {
                // One write per line: every write ends in CR LF.
                size_t at = 0;
                // Here at is the offset where the current write starts. The first line of this
                // report has 50 characters plus CR LF, so its write is 52 bytes, the pair is
                // looked for at offset 50, and the next write starts at 52. Even a blank line is 2
                // bytes, so s - 2 does not go below zero for whole lines.
                for (size_t s : sizes) {
                    EXPECT_EQ(r.out.substr(at + s - 2, 2), "\r\n");
                    at += s;
                }
            }
        }
    }
}

}  // namespace

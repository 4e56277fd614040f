// A search you can watch and stop, and a run that Ctrl-Break ends without
// losing what it wrote: Esc during a long linear walk, the progress line
// on the screen (never in the report), Ctrl-C and Ctrl-Break from the
// keyboard during a search and from DOS at any of the run's DOS calls. On
// both runners.
#include <gtest/gtest.h>

#include "tests/support/pcsim_run.h"

using testsupport::PcsimRun;
using testsupport::PcsimResult;
using testsupport::Runner;

namespace {

constexpr int EXIT_BREAK = 255;
const std::string BREAK_MESSAGE = "Stopped by Ctrl-Break: the report up to here is written and committed\r\n";

PcsimRun stop_run(Runner runner) {
    PcsimRun run;
    run.scenario = testsupport::scenario_machine("tests/scenarios/sector_probing/user_stop.json");
    run.args = {"/SL", "$80", "$81"};
    run.runner = runner;
    return run;
}

size_t read_calls(const PcsimResult& r) {
    size_t n = 0;
    for (int f : testsupport::int13_functions(r.calls)) n += f == 0x42 ? 1 : 0;
    return n;
}

class SearchStop : public ::testing::TestWithParam<Runner> {};

// Esc after 5000 reads ends the walk at the last readable position; the
// report goes on with drive 81h and the run ends as usual.
TEST_P(SearchStop, EscEndsTheSearchAndTheReportGoesOn) {
    for (bool redirect : {false, true}) {
        PcsimRun run = stop_run(GetParam());
        run.redirect = redirect;
        PcsimResult r = testsupport::run_pcsim(run);
        const std::string label = redirect ? "redirected" : "console";
        EXPECT_EQ(r.exit_code, 0) << label << ": " << r.err;
        EXPECT_NE(r.out.find("\r\n*** Search stopped by the user at LBA 104999\r\n"
                             "Real found size differs from reported by INT13h handler:\r\n"
                             "          105000           53760000           51.27         0.1      0.0\r\n"
                             "Delta = 5000 Sector(s)\r\n"),
                  std::string::npos)
            << label << "\n" << r.out;
        EXPECT_NE(r.out.find("\r\nDrive #129 (81h)\r\n"), std::string::npos) << label;
        // No wrap or echo test after the stop: 5000 reads, then 81h's one.
        EXPECT_EQ(read_calls(r), 5001u) << label;
        // The progress line reached the screen and nothing of it the report.
        EXPECT_NE(r.screen.find("\rDrive 80h: LBA 103599, 3600 reads (Esc stops)"), std::string::npos) << label;
        EXPECT_NE(r.screen.find("\rDrive 80h: LBA 104599, 4600 reads (Esc stops)"), std::string::npos) << label;
        EXPECT_EQ(r.screen.substr(r.screen.size() - 2), " \r") << label << ": the line is wiped at the end";
        EXPECT_EQ(r.out.find("Esc stops"), std::string::npos) << label;
        EXPECT_EQ(r.committed.find("Esc stops"), std::string::npos) << label;
    }
}

// With standard error redirected nobody is taken to watch the screen: no
// progress line, and Esc still stops the search.
TEST_P(SearchStop, NoProgressLineWhenStandardErrorIsNotTheConsole) {
    PcsimRun run = stop_run(GetParam());
    run.scenario["dos"] = {{"stderr", "file"}};
    PcsimResult r = testsupport::run_pcsim(run);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.screen, "");
    EXPECT_NE(r.out.find("*** Search stopped by the user at LBA 104999\r\n"), std::string::npos);
}

// Ctrl-C or Ctrl-Break pressed during the search end the whole run: what
// was written is committed, one line goes to standard error.
TEST_P(SearchStop, CtrlBreakKeyDuringTheSearchEndsTheRun) {
    for (const char* key : {"ctrl-c", "ctrl-break"}) {
        PcsimRun run = stop_run(GetParam());
        run.redirect = true;
        run.scenario["keyboard"] = nlohmann::json::array({{{"after_reads", 5000}, {"key", key}}});
        PcsimResult r = testsupport::run_pcsim(run);
        EXPECT_EQ(r.exit_code, EXIT_BREAK) << key << ": " << r.err;
        EXPECT_EQ(r.err, BREAK_MESSAGE) << key;
        EXPECT_EQ(r.committed, r.out) << key;
        const std::string last = "          100000           51200000           48.83         0.0      0.0\r\n";
        ASSERT_GE(r.out.size(), last.size()) << key;
        EXPECT_EQ(r.out.substr(r.out.size() - last.size()), last) << key << ": the report ends with the size line";
        EXPECT_EQ(read_calls(r), 5000u) << key;
    }
}

// DOS finds Ctrl-Break pending at a DOS call in the middle of a report:
// the committed log holds every byte the program wrote before it,
// including what a write that DOS did not carry out was handing over. At
// the last write, which the end of the run makes, the run ends as usual.
TEST_P(SearchStop, CtrlBreakAtAnyDosCallLosesNothing) {
    PcsimRun full;
    full.scenario = testsupport::scenario_machine("tests/scenarios/drive_report/seabios-pc-ide.json");
    full.args = {"/S", "/A"};
    full.redirect = true;
    full.runner = GetParam();
    PcsimResult whole = testsupport::run_pcsim(full);
    ASSERT_EQ(whole.exit_code, 0) << whole.err;
    // The run's INT 21h calls, with the bytes DOS had accepted before each
    // and, for a write, the bytes it was handed.
    struct DosCall {
        size_t number;     // among the INT 21h calls, from 1
        size_t before;     // bytes of standard output accepted before it
        size_t handed;     // CX of a write to standard output, else 0
        bool exit;
    };
    std::vector<DosCall> calls;
    size_t accepted = 0;
    for (const std::string& line : whole.call_lines()) {
        if (line.rfind("INT 21h AX=", 0) != 0) continue;
        DosCall c{calls.size() + 1, accepted, 0, line.rfind("INT 21h AX=4C", 0) == 0};
        if (line.rfind("INT 21h AX=40", 0) == 0 && line.find("BX=0001") != std::string::npos) {
            c.handed = std::stoul(line.substr(line.find("CX=") + 3, 4), nullptr, 16);
            accepted += c.handed;
        }
        calls.push_back(c);
    }
    ASSERT_GT(calls.size(), 10u);
    // The write just before the exit hands over the last of the report:
    // the run is ending then, and a Ctrl-Break leaves it to end as it would.
    const size_t last_write = calls[calls.size() - 2].number;
    ASSERT_GT(calls[calls.size() - 2].handed, 0u);
    for (const DosCall& c : calls) {
        // The first call sets the handler; DOS's own then ends the run.
        if (c.number == 1 || c.exit) continue;
        PcsimRun run = full;
        run.scenario["dos"] = {{"ctrl_break", {{"call", c.number}}}};
        PcsimResult r = testsupport::run_pcsim(run);
        const std::string where = "Ctrl-Break at DOS call " + std::to_string(c.number);
        if (c.number == last_write) {
            EXPECT_EQ(r.exit_code, 0) << where << ": " << r.err;
            EXPECT_EQ(r.out, whole.out) << where;
            EXPECT_EQ(r.err, "") << where;
            continue;
        }
        ASSERT_EQ(r.exit_code, EXIT_BREAK) << where << ": " << r.err;
        EXPECT_EQ(r.err, BREAK_MESSAGE) << where;
        EXPECT_EQ(r.committed, r.out) << where;
        EXPECT_EQ(r.out, whole.out.substr(0, r.out.size())) << where;
        EXPECT_GE(r.out.size(), c.before + c.handed) << where;
    }
}

// Esc at the last position a search can read, the largest LBA: the size
// after it would pass what the program holds, so the size stays at that
// LBA (15 sectors past a total of 2^63 - 16, of the 16 read) instead of
// wrapping to a negative size and delta.
TEST_P(SearchStop, EscAtTheLargestLbaKeepsTheSizeThere) {
    PcsimRun run;
    run.scenario = nlohmann::json::parse(R"({
        "keyboard": [{"after_reads": 16, "key": "esc"}],
        "clock": {"reads_per_tick": 1},
        "bios": {"floppy_count": 0, "drives": [
            {"drive": "80", "cylinders": 1024, "heads": 16, "sectors": 63,
             "extensions": {"cylinders": 99, "heads": 16, "sectors": 63, "total": 9223372036854775792},
             "media": {"sectors": 1000, "past_end": "data"}}]}})");
    run.args = {"/SL", "$80"};
    run.runner = GetParam();
    PcsimResult r = testsupport::run_pcsim(run);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find("*** Search stopped by the user at LBA 9223372036854775807\r\n"
                         "Real found size differs from reported by INT13h handler:\r\n"
                         " 9223372036854775810 "),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\r\nDelta = 15 Sector(s)\r\n"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Runners, SearchStop, ::testing::Values(Runner::host, Runner::emulated),
                         [](const auto& info) { return std::string(info.param == Runner::host ? "Host" : "Emulated"); });

}  // namespace

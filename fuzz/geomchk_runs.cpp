/*
 * Runs one fuzz input through GEOMCHK, either compiled into the fuzzer or as the real EXE under
 * emulation, and judges the result. Each run builds its own machine from the input bytes and ends
 * as a RunRecord, so host and emulated results can be compared field by field. The checks work on
 * finished records: one tests a single run against its options, the other tests two runs against
 * each other. The EXE image and the snapshot runner are created on first use and kept for the
 * process.
 */
#include "fuzz/geomchk_runs.h"

#include "common/text_output.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <unistd.h>

extern "C" void geomchk_main();

namespace fuzz {

namespace {

// Far above what the bounded answers let a run take.
constexpr uint64_t EMULATED_INSTRUCTION_LIMIT = 400000000;

}  // namespace

const testbed::MzImage* real_geomchk_exe() {
    // The static keeps a failed load as well: nullptr is remembered, so the file is not tried
    // again and the message appears once.
    static const testbed::MzImage* image = [] () -> const testbed::MzImage* {
        std::string path;
        if (const char* given = std::getenv("GEOMCHK_EXE")) {
            path = given;
        } else {
            char self[4096];
            // readlink writes no terminator, so one byte is held back for it. If the call fails,
            // path stays empty, the open fails and the load ends in the nullptr branch.
            const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
            if (n > 0) {
                self[n] = '\0';
                path = std::string(self);
                // For example, /w/build/geomchk_bios becomes /w/build/../dos/GEOMCHK.EXE.
                path = path.substr(0, path.rfind('/')) + "/../dos/GEOMCHK.EXE";
            }
        }
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Static because the returned pointer must outlive the lambda.
        static testbed::MzImage loaded;
        std::string error;
        if (file.empty() || !testbed::parse_mz(file, loaded, error)) {
            std::fprintf(stderr, "geomchk_bios: no real EXE at %s (%s): host runs only\n", path.c_str(), error.c_str());
            return nullptr;
        }
        return &loaded;
    }();
    return image;
}

testbed::EmulationOptions real_exe_options() {
    testbed::EmulationOptions emulation;
    emulation.check_stores = true;
    emulation.instruction_limit = EMULATED_INSTRUCTION_LIMIT;
    return emulation;
}

testbed::SnapshotRunner& real_exe_runner() {
    // The image is dereferenced here, so callers must first see a non-null real_geomchk_exe().
    static testbed::SnapshotRunner runner(*real_geomchk_exe(), real_exe_options());
    return runner;
}

RunRecord run_geomchk(const uint8_t* data, size_t size, GeomchkRunner runner, GeomchkOptions& options) {
    GeomchkMachine m = geomchk_machine(data, size);
    options = m.options;
    set_context("tail \"" + m.tail + "\", machine " + m.description);
    // The host case returns its record directly. The emulated cases leave their results in the
    // machine, from which emulated_record builds the record after the switch.
    switch (runner) {
        case GeomchkRunner::host: return run_program(*m.pc, geomchk_main);
        case GeomchkRunner::fresh_emulated: testbed::run_exe(*m.pc, *real_geomchk_exe(), real_exe_options()); break;
        case GeomchkRunner::snapshot: real_exe_runner().run(*m.pc); break;
    }
    return emulated_record(*m.pc);
}

void check_agreement(const RunRecord& first, const char* first_name, const RunRecord& second, const char* second_name,
                     bool same_call_log) {
    const char* differs = nullptr;
    // Only the first difference is named, so a run that differs in both exit code and output is
    // reported under the exit code.
    if (second.stop != first.stop) differs = "how the run ended";
    else if (second.stop_message != first.stop_message) differs = "the stop message";
    else if (second.exit_code != first.exit_code) differs = "the exit code";
    else if (second.stdout_bytes != first.stdout_bytes) differs = "standard output";
    else if (second.stderr_bytes != first.stderr_bytes) differs = "standard error";
    else if (same_call_log && second.call_log != first.call_log) differs = "the call log";
    if (differs == nullptr) return;
    std::fprintf(stderr, "\n*** %s and %s disagree in %s; %s:\n", first_name, second_name, differs, first_name);
    show_record(first);
    fail(std::string(second_name) + " disagrees with " + first_name + " in " + differs, second);
}

// The end on Ctrl-C or Ctrl-Break (its code is EXIT_BREAK).
const std::string BREAK_MESSAGE = "Stopped by Ctrl-Break: the report up to here is written and committed\r\n";

void check_geomchk_run(const RunRecord& run, const GeomchkOptions& options, size_t input_size) {
    check_exited(run);
    if (options.may_break) check_exit_code(run, {0, 1, 203, EXIT_BREAK});
    else check_exit_code(run, {0, 1, 203});
    if (run.exit_code == EXIT_BREAK && run.stderr_bytes != BREAK_MESSAGE) {
        fail("exit code 255 without its one message on standard error", run);
    }
    if (run.exit_code == 0 && !run.stderr_bytes.empty()) fail("exit code 0 with text on standard error", run);
    if (run.exit_code == 1) {
        const std::string end = "No Memory\r\n";
        // The length test must come first: with fewer than 11 bytes of output the subtraction
        // would wrap and compare would throw.
        if (run.stdout_bytes.size() < end.size() ||
            run.stdout_bytes.compare(run.stdout_bytes.size() - end.size(), end.size(), end) != 0) {
            fail("exit code 1 without \"No Memory\" as the last line", run);
        }
        if (count_calls(run, 0x13) != 0) fail("a drive was examined before \"No Memory\"", run);
    }
    if (run.exit_code == 203 && run.stderr_bytes != "Runtime error 203: heap overflow\r\n") {
        fail("exit code 203 without its one message on standard error", run);
    }
    if (!options.raw_text) {
        // Ctrl-Break ends the report wherever it stood, in the middle of a
        // line too: the lines before it end as every line does.
        std::string lines = run.stdout_bytes;
        if (run.exit_code == EXIT_BREAK) {
            // Output "Drive\r\nRea" is cut to "Drive\r\n"; with no complete line nothing is left
            // to check.
            const size_t end = lines.rfind("\r\n");
            lines.erase(end == std::string::npos ? 0 : end + 2);
        }
        check_line_ends(run, lines, "standard output");
    }
    check_line_ends(run, run.stderr_bytes, "standard error");
    check_calls(run, GEOMCHK_BIOS_FUNCTIONS, DOS_FUNCTIONS);
    const size_t bios_calls = count_calls(run, 0x13);
    // An input of 40 bytes may make up to 640 BIOS calls.
    if (bios_calls > input_size + BIOS_CALL_SLACK) {
        fail(std::to_string(bios_calls) + " BIOS calls for an input of " + std::to_string(input_size) + " bytes", run);
    }
    // The added 10 leaves room for runs without BIOS calls, such as "No Memory": they may still
    // make 1000 calls.
    if (run.seam_calls.size() > CALLS_PER_BIOS_CALL * (bios_calls + 10)) {
        fail(std::to_string(run.seam_calls.size()) + " calls in all for " + std::to_string(bios_calls) + " BIOS calls", run);
    }
}

}  // namespace fuzz

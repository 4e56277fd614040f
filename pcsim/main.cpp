// pcsim: runs GEOMCHK or FDPTVIEW against a simulated PC.
//
//   pcsim [--emulate] --machine FILE.json [--redirect] [--calls LOG]
//         [--committed FILE] [--report FILE] [--count-instructions]
//         [--exe FILE] [--pretend-cpu 86|286] [--instruction-limit N]
//         [--check-stores] [--screen FILE]
//         [--tail TEXT] geomchk|fdptview [ARG...]
//
// Without --emulate the host build of the program runs; with it, the real
// EXE under the CPU emulator. The program's standard output goes unchanged
// to pcsim's standard output, its standard error to pcsim's standard
// error, and pcsim exits with the program's exit code (124 when the
// machine hung, 125 on a CPU fault or a runner error, 126 when the host
// build's BIOS wrote outside the buffers it was given). testbed/README.md
// documents the options and the scenario files.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/host/host_machine.h"
#include "testbed/emulator.h"
#include "testbed/simulated_pc.h"

// Turns the command line into one Options value, builds the simulated PC from the scenario file
// and lets either the host build or the CPU emulator drive it until it stops. Both ways leave
// their results in that same PC object, so output, logs, report and exit code are taken from it
// afterwards by common code. Command-line mistakes end the process during parsing; later failures
// travel as exceptions to main, which turns them into the runner's error code.
extern "C" void geomchk_main();
extern "C" void fdptview_main();

namespace {

// These share the exit status with the program's own code, which is passed through as it is; the
// "stop" field of the report tells a hung machine from a program that returned 124.
constexpr int EXIT_HUNG = 124;
constexpr int EXIT_RUNNER_ERROR = 125;
constexpr int EXIT_STRAY_WRITE = 126;

// An empty string or a pretend_cpu of 0 means the option was not given. The tail needs its own
// flag, since --tail "" is a valid request for an empty tail.
struct Options {
    bool emulate = false;
    bool redirect = false;
    bool count_instructions = false;
    bool check_stores = false;
    int pretend_cpu = 0;
    uint64_t instruction_limit = testbed::DEFAULT_INSTRUCTION_LIMIT;
    std::string machine, calls, committed, report, screen, exe, program;
    bool tail_given = false;
    std::string tail;
    std::vector<std::string> args;
};

// Does not return, so the checks that call it need no else branch or error result.
[[noreturn]] void usage(const std::string& why) {
    std::cerr << "pcsim: " << why << "\n"
              << "usage: pcsim [--emulate] --machine FILE.json [--redirect] [--calls LOG]\n"
              << "             [--committed FILE] [--report FILE] [--count-instructions]\n"
              << "             [--exe FILE] [--pretend-cpu 86|286] [--instruction-limit N]\n"
              << "             [--check-stores] [--screen FILE]\n"
              << "             [--tail TEXT]\n"
              << "             geomchk|fdptview [ARG...]\n";
    std::exit(EXIT_RUNNER_ERROR);
}

// A decimal number of the command line: digits only, no sign, no overflow.
uint64_t number(const std::string& option, const std::string& text) {
    uint64_t n = 0;
    // UINT64_MAX has 20 digits, so a longer text is turned away at once, even one padded with
    // leading zeros.
    if (text.empty() || text.size() > 20) usage(option + " needs a decimal number, not '" + text + "'");
    for (char c : text) {
        if (c < '0' || c > '9') usage(option + " needs a decimal number, not '" + text + "'");
        const uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tested before multiplying, because the product itself could wrap. With n =
        // 1844674407370955161, a next digit of 5 gives exactly UINT64_MAX and passes, while 6
        // lowers the limit to 1844674407370955160 and is refused.
        if (n > (UINT64_MAX - digit) / 10) usage(option + " " + text + " is too large");
        n = n * 10 + digit;
    }
    return n;
}

Options parse(int argc, char** argv) {
    Options o;
    int i = 1;
    // Moves the loop's own index onto the value, so the loop's ++i then steps past it. The value
    // is taken whatever it looks like: "--calls --emulate" names a log file "--emulate".
    auto value = [&](const char* name) -> std::string {
        if (i + 1 >= argc) usage(std::string(name) + " needs a value");
        return argv[++i];
    };
    for (; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--emulate") o.emulate = true;
        else if (a == "--redirect") o.redirect = true;
        else if (a == "--count-instructions") o.count_instructions = true;
        else if (a == "--check-stores") o.check_stores = true;
        else if (a == "--machine") o.machine = value("--machine");
        else if (a == "--calls") o.calls = value("--calls");
        else if (a == "--committed") o.committed = value("--committed");
        else if (a == "--report") o.report = value("--report");
        else if (a == "--screen") o.screen = value("--screen");
        else if (a == "--exe") o.exe = value("--exe");
        else if (a == "--pretend-cpu") {
            const std::string cpu = value("--pretend-cpu");
            if (cpu != "86" && cpu != "286") usage("--pretend-cpu takes 86 or 286, not '" + cpu + "'");
            o.pretend_cpu = cpu == "86" ? 86 : 286;
        }
        else if (a == "--instruction-limit") o.instruction_limit = number(a, value("--instruction-limit"));
        else if (a == "--tail") { o.tail = value("--tail"); o.tail_given = true; }
        else if (a.rfind("--", 0) == 0) usage("unknown option " + a);
        else { o.program = a; ++i; break; }
    }
    // Everything after the program name belongs to the program, even words that look like options
    // of the runner: "geomchk --redirect" passes --redirect on.
    for (; i < argc; ++i) o.args.push_back(argv[i]);
    if (o.machine.empty()) usage("--machine is required");
    if (o.program != "geomchk" && o.program != "fdptview") usage("the program is geomchk or fdptview");
    // Checked after the loop, so --emulate may stand before or after the options that depend on
    // it.
    if (o.pretend_cpu != 0 && !o.emulate) usage("--pretend-cpu needs --emulate");
    if (o.count_instructions && !o.emulate) usage("--count-instructions needs --emulate");
    if (o.check_stores && !o.emulate) usage("--check-stores needs --emulate");
    // Both would set the same command tail, and command_tail would silently drop the arguments.
    if (o.tail_given && !o.args.empty()) usage("give either --tail or program arguments");
    return o;
}

// The DOS command tail as COMMAND.COM builds it: a blank, then the words.
std::string command_tail(const Options& o) {
    // Used exactly as given, without a leading blank being added.
    if (o.tail_given) return o.tail;
    std::string tail;
    // The words "80" and "81" become " 80 81"; no arguments leave the tail empty.
    for (auto& a : o.args) tail += " " + a;
    return tail;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    // A failed open leaves the stream in a failed state, so this one test covers that as well as a
    // failed write.
    if (!out) throw std::runtime_error("cannot write " + path);
}

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

int run(const Options& o) {
    // Redirection and command tail are set here, ahead of the branch, so that both ways of running
    // start from the same machine state.
    auto pc = testbed::SimulatedPc::from_file(o.machine);
    if (o.redirect) pc->set_stdout_redirected(true);
    pc->set_command_tail(command_tail(o));

    uint64_t instructions = 0;
    if (o.emulate) {
        std::string exe = o.exe;
        // parse has already limited the name to two values, so anything but geomchk is fdptview
        // here.
        if (exe.empty()) exe = std::string(PCSIM_EXE_DIR) + (o.program == "geomchk" ? "/GEOMCHK.EXE" : "/FDPTVIEW.EXE");
        testbed::MzImage image;
        std::string error;
        if (!testbed::parse_mz(read_file(exe), image, error)) throw std::runtime_error(exe + ": " + error);
        testbed::EmulationOptions options;
        options.count_instructions = o.count_instructions;
        options.check_stores = o.check_stores;
        options.pretend_cpu = o.pretend_cpu;
        options.instruction_limit = o.instruction_limit;
        testbed::EmulationResult result = testbed::run_exe(*pc, image, options);
        // The host branch leaves this at 0, which is never reported because parse refuses
        // --count-instructions without --emulate.
        instructions = result.instructions;
    } else {
        host::run_program(*pc, o.program == "geomchk" ? geomchk_main : fdptview_main);
    }

    // Written by length, so NUL bytes get through, and flushed before standard error to keep that
    // order when both go to one place. The log files come later: if one cannot be written, the
    // program's output is already out, but the exit status becomes the runner's error.
    std::fwrite(pc->stdout_bytes().data(), 1, pc->stdout_bytes().size(), stdout);
    std::fflush(stdout);
    std::fwrite(pc->stderr_bytes().data(), 1, pc->stderr_bytes().size(), stderr);
    if (!o.calls.empty()) write_file(o.calls, pc->call_log_text());
    if (!o.committed.empty()) write_file(o.committed, pc->committed_stdout());
    if (!o.screen.empty()) write_file(o.screen, pc->screen_bytes());
    // Written before the stop reason is judged, so a hung or faulted run leaves a report too; an
    // exception during the run leaves none.
    if (!o.report.empty()) {
        nlohmann::json report = {{"stop", testbed::stop_reason_name(pc->stop_reason())},
                                 {"exit_code", pc->exit_code()},
                                 {"message", pc->stop_message()}};
        if (o.count_instructions) report["instructions"] = instructions;
        write_file(o.report, report.dump(2) + "\n");
    }
    if (o.count_instructions) std::cerr << "pcsim: instructions " << instructions << "\n";
    switch (pc->stop_reason()) {
        case testbed::StopReason::exited: return pc->exit_code();
        case testbed::StopReason::hung:
            std::cerr << "pcsim: " << pc->stop_message() << "\n";
            return EXIT_HUNG;
        case testbed::StopReason::stray_write:
            std::cerr << "pcsim: " << pc->stop_message() << "\n";
            return EXIT_STRAY_WRITE;
        // Any other stop reason ends here, with a stock message when the machine recorded none.
        default:
            std::cerr << "pcsim: " << (pc->stop_message().empty() ? "the program did not exit" : pc->stop_message()) << "\n";
            return EXIT_RUNNER_ERROR;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    try {
        return run(o);
    } catch (const std::exception& e) {
        std::cerr << "pcsim: " << e.what() << "\n";
        return EXIT_RUNNER_ERROR;
    }
}

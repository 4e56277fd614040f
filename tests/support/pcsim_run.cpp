/*
 * Runs a program against a simulated PC and gathers its output, call log, screen and exit code
 * into one result. One way starts a child process and exchanges everything through files in a
 * fresh temporary directory; the other builds the machine inside the test process and reads the
 * same fields straight from it. The remaining helpers prepare expected text and scenarios, or pick
 * facts out of the call log that either way returns.
 */
#include "tests/support/pcsim_run.h"

#include "platform/host/host_machine.h"
#include "testbed/simulated_pc.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;
extern "C" void geomchk_main();
extern "C" void fdptview_main();

namespace testsupport {

namespace {

// A file that cannot be opened reads as an empty string, so an output the child never wrote shows
// up as empty rather than as an error.
std::string read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Returns a path prefix, not a file: run_pcsim appends its extensions to it and cuts it at the
// last slash to find the directory to remove.
std::string temp_base() {
    static std::atomic<int> counter{0};
    char dir[] = "/tmp/pcsim-test-XXXXXX";
    if (mkdtemp(dir) == nullptr) throw std::runtime_error("mkdtemp failed");
    return std::string(dir) + "/run" + std::to_string(counter++);
}

}  // namespace

std::vector<std::string> PcsimResult::call_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(calls);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

PcsimResult run_pcsim(const PcsimRun& run) {
    std::string base = temp_base();
    std::string scenario = base + ".json", out = base + ".out", err = base + ".err", calls = base + ".calls",
                committed = base + ".committed", screen = base + ".screen";
    {
        // The inner block closes the stream, so the scenario is fully on disk before the child
        // opens it.
        std::ofstream f(scenario);
        f << run.scenario.dump(2);
    }
    std::vector<std::string> args = {PCSIM_PATH};
    if (run.runner == Runner::emulated) args.push_back("--emulate");
    args.insert(args.end(), {"--machine", scenario, "--calls", calls, "--committed", committed, "--screen", screen});
    if (run.redirect) args.push_back("--redirect");
    args.insert(args.end(), run.extra_options.begin(), run.extra_options.end());
    args.push_back(run.program);
    args.insert(args.end(), run.args.begin(), run.args.end());

    std::vector<char*> argv;
    // These pointers lead into the strings of args, which must stay unchanged until the spawn.
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t pid;
    int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) throw std::runtime_error("cannot start pcsim");
    int status = 0;
    waitpid(pid, &status, 0);

    PcsimResult r;
    // A child killed by a signal gets 128 plus its number, as in a shell: signal 11 gives 139.
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_all(out);
    r.err = read_all(err);
    r.calls = read_all(calls);
    r.committed = read_all(committed);
    r.screen = read_all(screen);
    for (auto* f : {&scenario, &out, &err, &calls, &committed, &screen}) std::remove(f->c_str());
    // rmdir only removes an empty directory, so the files have to go first.
    rmdir(base.substr(0, base.rfind('/')).c_str());
    return r;
}

PcsimResult run_in_process(const PcsimRun& run) {
    if (run.runner != Runner::host || !run.extra_options.empty()) {
        throw std::runtime_error("run_in_process runs the host build with plain arguments only");
    }
    testbed::SimulatedPc pc(run.scenario);
    if (run.redirect) pc.set_stdout_redirected(true);
    pc.set_call_limit(run.call_limit);
    std::string tail;
    // Each argument brings its own leading blank: "1" and "/S" make " 1 /S", and no arguments
    // leave the tail empty.
    for (auto& a : run.args) tail += " " + a;
    pc.set_command_tail(tail);
    host::run_program(pc, run.program == "geomchk" ? geomchk_main : fdptview_main);
    PcsimResult r;
    switch (pc.stop_reason()) {
        case testbed::StopReason::exited: r.exit_code = pc.exit_code(); break;
        case testbed::StopReason::hung: r.exit_code = 124; break;
        case testbed::StopReason::stray_write: r.exit_code = 126; break;
        default: r.exit_code = 125; break;
    }
    r.out = pc.stdout_bytes();
    r.err = pc.stderr_bytes();
    r.calls = pc.call_log_text();
    r.committed = pc.committed_stdout();
    r.screen = pc.screen_bytes();
    return r;
}

std::string crlf(const std::string& lines) {
    std::string text;
    // Expects bare "\n" line ends; text that already has CR LF would get a second CR.
    for (char c : lines) {
        if (c == '\n') text += "\r\n";
        else text += c;
    }
    return text;
}

std::vector<int> int13_functions(const std::string& calls) {
    std::vector<int> functions;
    std::istringstream in(calls);
    for (std::string line; std::getline(in, line);) {
        // The prefix is 11 characters long, so the next two digits are AH: "INT 13h AX=0201"
        // yields 2. Repeated calls stay in the list.
        if (line.rfind("INT 13h AX=", 0) == 0) functions.push_back(std::stoi(line.substr(11, 2), nullptr, 16));
    }
    return functions;
}

std::string source_path(const std::string& relative) { return std::string(SOURCE_ROOT) + "/" + relative; }

nlohmann::json scenario_machine(const std::string& relative) {
    std::ifstream in(source_path(relative));
    auto scenario = nlohmann::json::parse(in);
    scenario.erase("runs");
    return scenario;
}

}  // namespace testsupport

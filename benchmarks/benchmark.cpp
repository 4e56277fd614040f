// The benchmark table of GEOMCHK and FDPTVIEW: sizes of the executables
// beside the bytes of constant text they carry (from the link maps), the
// memory they ask DOS for, BIOS calls per drive check against the count
// the report itself implies, and instruction counts of the two inner loops
// on the real EXE under the emulator, and the inputs per second of the
// emulated runners (runner_speed_table).
//
//   geomchk_benchmark DOS_EXE_DIR SOURCE_ROOT PCSIM
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/host/host_machine.h"
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "fuzz/geomchk_input.h"
#include "testbed/emulator.h"
#include "testbed/simulated_pc.h"
#include "testbed/snapshot_runner.h"
#include "tests/support/scenario_runs.h"

extern "C" void geomchk_main();
extern char** environ;

namespace {

std::vector<uint8_t> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

nlohmann::json read_json(const std::string& path) {
    std::ifstream in(path);
    return nlohmann::json::parse(in);
}

bool is_text_byte(uint8_t b) { return (b >= 0x20 && b < 0x7F) || b == '\r' || b == '\n' || b == '\t' || b == 0; }

// Bytes of constant text in an EXE (messages, labels, names), counted from
// its link map: every .rodata input section the compiler made for string
// literals (".str" in its name), and every other .rodata input section
// whose bytes in the file are all text, as a named character array. The
// MZ header's address in the map is file offset 0.
size_t string_bytes(const std::vector<uint8_t>& file, const std::string& map_path) {
    std::ifstream in(map_path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    uint64_t header = 0;
    bool in_rodata = false;
    size_t total = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::istringstream words(lines[i]);
        std::string name;
        words >> name;
        if (!lines[i].empty() && lines[i][0] != ' ') {
            in_rodata = name == ".rodata";
            if (name == ".mzheader") words >> std::hex >> header;
            continue;
        }
        if (!in_rodata || name.rfind(".rodata", 0) != 0) continue;
        // Address and size follow the name, or stand on the next line when
        // the name is long.
        uint64_t address = 0, size = 0;
        if (!(words >> std::hex >> address >> size) && i + 1 < lines.size()) {
            std::istringstream next(lines[i + 1]);
            next >> std::hex >> address >> size;
        }
        if (size == 0 || address < header || address - header + size > file.size()) continue;
        auto first = file.begin() + static_cast<long>(address - header);
        bool literal = name.find(".str") != std::string::npos;
        if (literal || std::all_of(first, first + static_cast<long>(size), is_text_byte)) total += size;
    }
    return total;
}

void exe_table(const std::string& dir) {
    std::printf("%-22s %10s %10s %8s %12s\n", "executable", "bytes", "strings", "ratio", "paragraphs");
    for (const char* name : {"GEOMCHK", "FDPTVIEW"}) {
        auto file = read_file(dir + "/" + name + ".EXE");
        testbed::MzImage image;
        std::string error;
        if (!testbed::parse_mz(file, image, error)) {
            std::printf("%-22s %s\n", name, error.c_str());
            continue;
        }
        size_t strings = string_bytes(file, dir + "/" + name + ".map");
        std::printf("%-22s %10zu %10zu %8.2f %12u\n", (std::string(name) + ".EXE").c_str(), file.size(), strings,
                    strings ? static_cast<double>(file.size()) / strings : 0.0, image.block_paragraphs());
    }
}

struct Run {
    std::string out, calls;
    uint64_t instructions = 0;
};

Run emulate(const testbed::MzImage& exe, const nlohmann::json& scenario, const std::string& tail) {
    testbed::SimulatedPc pc(scenario);
    pc.set_command_tail(tail);
    testbed::EmulationOptions options;
    options.count_instructions = true;
    auto result = testbed::run_exe(pc, exe, options);
    return Run{pc.stdout_bytes(), pc.call_log_text(), result.instructions};
}

Run host_run(const nlohmann::json& scenario, const std::string& tail) {
    testbed::SimulatedPc pc(scenario);
    pc.set_command_tail(tail);
    host::run_program(pc, geomchk_main);
    return Run{pc.stdout_bytes(), pc.call_log_text(), 0};
}

// The drive-check calls a report implies: the presence check unless /E;
// AH=48h when the extensions are present; AH=08h whenever the extended
// path did not take the drive, and AH=15h after a successful AH=08h that
// did not end the check.
int prescribed_calls(const std::string& block) {
    bool present = block.find("INT 13 Extension Supported") != std::string::npos;
    bool ext_failed = block.find("*** Error by returning extension parameters") != std::string::npos;
    bool std_failed = block.find("*** Error by returning parameters") != std::string::npos ||
                      block.find("*** Error - Drive Number exceeds") != std::string::npos;
    int calls = 1;  // AH=41h
    if (present) ++calls;  // AH=48h
    if (!present || ext_failed) calls += std_failed ? 1 : 2;  // AH=08h, AH=15h
    return calls;
}

void calls_table(const std::string& root) {
    std::printf("\n%-34s %6s %8s %11s\n", "BIOS calls per drive check", "drive", "issued", "prescribed");
    std::vector<std::filesystem::path> files;
    for (auto& entry : std::filesystem::directory_iterator(root + "/tests/scenarios/drive_report")) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    for (auto& path : files) {
        auto scenario = read_json(path.string());
        scenario.erase("runs");
        Run r = host_run(scenario, "");
        // Split the report and the call log at the drive headers and at the
        // drive-count calls, which belong to the walk, not to a drive.
        std::map<int, int> issued;
        std::istringstream calls(r.calls);
        std::map<int, int> count_calls_seen;
        for (std::string line; std::getline(calls, line);) {
            if (line.rfind("INT 13h AX=", 0) != 0) continue;
            int function = std::stoi(line.substr(11, 2), nullptr, 16);
            int drive = std::stoi(line.substr(line.find("DX=") + 5, 2), nullptr, 16);
            if (function == 0x08 && (drive == 0x00 || drive == 0x80) && count_calls_seen[drive]++ == 0) continue;
            if (function == 0x41 || function == 0x48 || function == 0x08 || function == 0x15 || function == 0x25) ++issued[drive];
        }
        size_t at = r.out.find("Drive #");
        while (at != std::string::npos) {
            size_t next = r.out.find("Drive #", at + 1);
            std::string block = r.out.substr(at, next == std::string::npos ? std::string::npos : next - at);
            int drive = std::stoi(block.substr(block.find('(') + 1, 2), nullptr, 16);
            std::printf("%-34s    %02Xh %8d %11d\n", path.filename().c_str(), drive, issued[drive],
                        prescribed_calls(block));
            at = next;
        }
    }
}

void instructions_table(const std::string& dir, const std::string& root) {
    testbed::MzImage exe;
    std::string error;
    testbed::parse_mz(read_file(dir + "/GEOMCHK.EXE"), exe, error);

    // Read test: 64 more sectors of pattern, each filled once and compared once.
    auto read_scenario = read_json(root + "/tests/scenarios/sector_probing/read_test.json");
    read_scenario.erase("runs");
    uint64_t one = emulate(exe, read_scenario, " /R1 $80").instructions;
    uint64_t many = emulate(exe, read_scenario, " /R65 $80").instructions;
    double per_byte = static_cast<double>(many - one) / (64.0 * 512.0);

    // Linear search: 200 more hidden sectors are 200 more probes. Both runs
    // find hidden sectors, so both make the echo test that follows a find.
    auto probe_scenario = nlohmann::json::parse(R"({"bios": {"floppy_count": 0, "drives": [
        {"drive": "80", "cylinders": 100, "heads": 16, "sectors": 63,
         "extensions": {"total": 100000}, "media": {"sectors": 100100}}]}})");
    uint64_t none = emulate(exe, probe_scenario, " /SL").instructions;
    probe_scenario["bios"]["drives"][0]["media"]["sectors"] = 100300;
    uint64_t hidden = emulate(exe, probe_scenario, " /SL").instructions;
    double per_probe = static_cast<double>(hidden - none) / 200.0;

    std::printf("\n%-50s %10s %8s\n", "instructions (GEOMCHK.EXE, emulated)", "measured", "goal");
    std::printf("%-50s %10.1f %8s\n", "per read-test pattern byte (fill + compare)", per_byte, "<= 12");
    std::printf("%-50s %10.1f %8s\n", "per search probe (512-byte sector)", per_probe, "<= 250");
}

// Inputs per second of the real GEOMCHK.EXE with the store recorder, as a
// fuzzer runs its inputs, by three runners side by side: pcsim --emulate
// as a process of its own for each input (how the tests and the fuzzers
// ran the real EXE before the snapshot runner: a process start, the
// scenario read, an emulator opened and the code translated each time), a
// fresh emulated run in this process (run_exe), and the snapshot runner.
// Two sets of inputs: every GEOMCHK run of the suite's scenarios (whole
// reports) and the seeds of the real-EXE fuzz target (answers from the
// input). Each runner goes over a set for at least MIN_SECONDS.
constexpr double MIN_SECONDS = 3.0;

template <typename Inputs, typename RunOne>
double inputs_per_second(const Inputs& inputs, RunOne&& run_one) {
    auto start = std::chrono::steady_clock::now();
    size_t done = 0;
    double seconds = 0;
    do {
        for (auto& input : inputs) {
            run_one(input);
            ++done;
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    } while (seconds < MIN_SECONDS);
    return done / seconds;
}

// pcsim --emulate --check-stores on one scenario run, output discarded.
void run_pcsim(const std::string& pcsim, const std::string& root, const testsupport::ScenarioRun& r) {
    std::vector<std::string> args = {pcsim, "--emulate", "--check-stores", "--machine",
                                      root + "/tests/scenarios/" + r.file};
    if (r.redirect) args.push_back("--redirect");
    args.push_back(r.program);
    args.insert(args.end(), r.args.begin(), r.args.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0) waitpid(pid, nullptr, 0);
    posix_spawn_file_actions_destroy(&actions);
}

void runner_speed_table(const std::string& dir, const std::string& root, const std::string& pcsim) {
    testbed::MzImage exe;
    std::string error;
    testbed::parse_mz(read_file(dir + "/GEOMCHK.EXE"), exe, error);
    testbed::EmulationOptions options;
    options.check_stores = true;
    testbed::SnapshotRunner snapshot(exe, options);

    std::vector<testsupport::ScenarioRun> runs;
    for (auto& r : testsupport::scenario_runs(root + "/tests/scenarios")) {
        if (r.program == "geomchk") runs.push_back(r);
    }
    auto machine = [](const testsupport::ScenarioRun& r) {
        auto pc = std::make_unique<testbed::SimulatedPc>(r.scenario);
        if (r.redirect) pc->set_stdout_redirected(true);
        pc->set_command_tail(r.tail());
        return pc;
    };
    std::vector<std::vector<uint8_t>> seeds;
    std::vector<std::filesystem::path> seed_files;
    for (auto& entry : std::filesystem::directory_iterator(root + "/fuzz/corpus/geomchk_exe")) {
        seed_files.push_back(entry.path());
    }
    std::sort(seed_files.begin(), seed_files.end());
    for (auto& path : seed_files) seeds.push_back(read_file(path.string()));

    double suite_pcsim = inputs_per_second(runs, [&](auto& r) { run_pcsim(pcsim, root, r); });
    double suite_fresh = inputs_per_second(runs, [&](auto& r) { testbed::run_exe(*machine(r), exe, options); });
    double suite_kept = inputs_per_second(runs, [&](auto& r) { snapshot.run(*machine(r)); });
    double seed_fresh = inputs_per_second(seeds, [&](auto& in) {
        testbed::run_exe(*fuzz::geomchk_machine(in.data(), in.size()).pc, exe, options);
    });
    double seed_kept = inputs_per_second(seeds, [&](auto& in) { snapshot.run(*fuzz::geomchk_machine(in.data(), in.size()).pc); });

    std::printf("\n%-52s %12s %12s\n", "inputs per second (GEOMCHK.EXE, store recorder)", "suite runs", "fuzz seeds");
    std::printf("%-52s %12.1f %12s\n", "pcsim --emulate, a process per input", suite_pcsim, "-");
    std::printf("%-52s %12.1f %12.1f\n", "fresh emulated run (run_exe)", suite_fresh, seed_fresh);
    std::printf("%-52s %12.1f %12.1f\n", "snapshot runner", suite_kept, seed_kept);
    std::printf("%-52s %12.1f %12s\n", "snapshot / pcsim (goal >= 20)", suite_kept / suite_pcsim, "-");
    std::printf("%-52s %12.1f %12.1f\n", "snapshot / fresh run", suite_kept / suite_fresh, seed_kept / seed_fresh);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: geomchk_benchmark DOS_EXE_DIR SOURCE_ROOT PCSIM\n");
        return 2;
    }
    exe_table(argv[1]);
    calls_table(argv[2]);
    instructions_table(argv[1], argv[2]);
    runner_speed_table(argv[1], argv[2], argv[3]);
    return 0;
}

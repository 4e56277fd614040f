// The real GEOMCHK.EXE under the emulator, with the store recorder on,
// against BIOS answers drawn from the fuzz input (the input format:
// fuzz/geomchk_input.h), run by the snapshot runner: the target of long
// campaigns over what the DOS build really does.
//
// Every run passes the checks of every GEOMCHK run (fuzz/README.md), the
// store recorder's among them: a store outside the program's memory and
// its DOS blocks ends the run as a fault. Besides:
//   - every fourth execution (the first of a process included) also runs
//     the host build on the same machine and answers: both must end the
//     same way and print the same bytes;
//   - the first execution and every 256th also run the EXE by a fresh
//     emulated run: the snapshot runner must end exactly as it does, with
//     the same call log, which catches state left over from earlier runs.
// The EXE is $GEOMCHK_EXE, or ../dos/GEOMCHK.EXE beside the fuzz build
// folder; without it every run fails.
//
// The emulator lives as long as the process and keeps what it allocates
// from run to run, so libFuzzer's leak check (a full heap scan whenever an
// execution allocated more than it freed) is off for this target: leaks of
// the test bed show in geomchk_bios.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fuzz/geomchk_runs.h"

namespace {

constexpr unsigned long HOST_EVERY = 4;
constexpr unsigned long FRESH_EVERY = 256;

unsigned long executions = 0;

}  // namespace

// Runs before libFuzzer reads its flags: the flag is added to the command
// line, so fork mode passes it on to every worker.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    static std::vector<char*> args;
    static char no_leak_check[] = "-detect_leaks=0";
    args.assign(*argv, *argv + *argc);
    args.insert(args.begin() + 1, no_leak_check);
    args.push_back(nullptr);
    *argc = static_cast<int>(args.size() - 1);
    *argv = args.data();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (fuzz::real_geomchk_exe() == nullptr) {
        std::fprintf(stderr, "geomchk_exe: the real EXE is needed\n");
        std::abort();
    }
    const unsigned long n = executions++;
    fuzz::GeomchkOptions options;
    const fuzz::RunRecord real = fuzz::run_geomchk(data, size, fuzz::GeomchkRunner::snapshot, options);
    fuzz::show_if_asked(real);
    fuzz::check_geomchk_run(real, options, size);
    if (n % FRESH_EVERY == 0) {
        fuzz::check_agreement(fuzz::run_geomchk(data, size, fuzz::GeomchkRunner::fresh_emulated, options),
                              "a fresh emulated run", real, "the snapshot runner", true);
    }
    if (n % HOST_EVERY == 0) {
        fuzz::check_agreement(fuzz::run_geomchk(data, size, fuzz::GeomchkRunner::host, options), "the host build", real,
                              "the real EXE", false);
    }
    return 0;
}

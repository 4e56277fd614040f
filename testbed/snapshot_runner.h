// The snapshot runner: the real EXE under the emulator run many times over
// (one machine after another, as a fuzzer does), each run ending exactly as
// a fresh run_exe of the same machine would, at a fraction of the cost.
//
// A fresh run opens an emulator, maps the memory, adds the hooks and
// translates the program's code again before its first instruction; most of
// a short run goes there. The snapshot runner does that once: it keeps one
// emulator (ReusableEmulator) over one memory buffer, with the hooks of its
// options and the code it has translated. Each run starts from the snapshot
// of a program about to start: the new machine's memory with the EXE
// loaded, and the processor of a new engine.
//
// Unicorn 2.0.1 did not last: after some thousands of runs in one engine
// the emulator crashed while chaining translated blocks
// (tb_set_jmp_target). That was with a GEOMCHK that still wrote the number
// of each INT into its code, so that every call translated the INT again.
// The runner still opens a new emulator every RUNS_PER_EMULATOR runs.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "testbed/emulator.h"
#include "testbed/simulated_pc.h"

namespace testbed {

class SnapshotRunner {
public:
    SnapshotRunner(const MzImage& exe, const EmulationOptions& options);

    // Runs the EXE on `pc` as run_exe(pc, exe, options) would: the same
    // stop, output, call log and memory afterwards. The machine keeps its
    // own memory buffer; during the run it works on the runner's, so a hook
    // must ask pc.memory() at each use rather than keep the pointer.
    EmulationResult run(SimulatedPc& pc);

private:
    // Drops the translated code wherever the bytes the last run left differ
    // from those the next run starts with: only there can the emulator's
    // translations have gone stale.
    void forget_changed_code(const uint8_t* next);

    MzImage exe_;
    EmulationOptions options_;
    std::vector<uint8_t> mapped_;  // the buffer the emulator works on
    std::unique_ptr<ReusableEmulator> emulator_;
    uint64_t runs_ = 0;  // by the emulator of the moment
};

}  // namespace testbed

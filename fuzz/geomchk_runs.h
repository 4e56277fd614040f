// The runs of the GEOMCHK fuzz targets over BIOS answers and the checks
// they share: one input's machine (fuzz/geomchk_input.h) run by the host
// build, by a fresh emulated run of the real EXE, or by the snapshot
// runner; the checks of every run; and the agreement of two runs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fuzz/geomchk_input.h"
#include "fuzz/harness.h"
#include "testbed/emulator.h"
#include "testbed/snapshot_runner.h"

namespace fuzz {

// The real GEOMCHK.EXE, loaded once: $GEOMCHK_EXE, or ../dos/GEOMCHK.EXE
// beside the fuzz build folder. nullptr (with one line on standard error)
// when there is none.
const testbed::MzImage* real_geomchk_exe();

// How the real EXE runs: with the store recorder, and an instruction limit
// far above what the bounded answers let a run take.
testbed::EmulationOptions real_exe_options();

// The snapshot runner of the real EXE for this process, opened at the
// first call. Needs real_geomchk_exe().
testbed::SnapshotRunner& real_exe_runner();

enum class GeomchkRunner { host, fresh_emulated, snapshot };

// Builds the input's machine and runs it; `options` receives the options
// the input chose.
RunRecord run_geomchk(const uint8_t* data, size_t size, GeomchkRunner runner, GeomchkOptions& options);

// The checks of every run (fuzz/README.md).
void check_geomchk_run(const RunRecord& run, const GeomchkOptions& options, size_t input_size);

// Both runs ended the same way and printed the same bytes, and with
// `same_call_log` made the same calls with the same registers (two runs of
// the real EXE; the host build's buffers lie elsewhere). `first_name` and
// `second_name` say which runs they were.
void check_agreement(const RunRecord& first, const char* first_name, const RunRecord& second, const char* second_name,
                     bool same_call_log);

}  // namespace fuzz

// GEOMCHK's host build against BIOS answers drawn from the fuzz input (the
// input format: fuzz/geomchk_input.h).
//
// Every fourth execution (the first of a process included, so a kept case
// always takes it) also runs the real GEOMCHK.EXE on the same machine and
// answers, by the snapshot runner with the store recorder on: both runs
// must end the same way and print the same bytes. The EXE is
// $GEOMCHK_EXE, or ../dos/GEOMCHK.EXE beside the fuzz build folder.
#include "fuzz/geomchk_runs.h"

namespace {

bool emulate_this_time() {
    static unsigned long executions = 0;
    return executions++ % 4 == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::GeomchkOptions options;
    const fuzz::RunRecord first = fuzz::run_geomchk(data, size, fuzz::GeomchkRunner::host, options);
    fuzz::show_if_asked(first);
    fuzz::check_geomchk_run(first, options, size);
    if (fuzz::compare_this_time()) {
        fuzz::check_same_runs(first, fuzz::run_geomchk(data, size, fuzz::GeomchkRunner::host, options));
    }
    if (emulate_this_time() && fuzz::real_geomchk_exe() != nullptr) {
        fuzz::check_agreement(first, "the host build", fuzz::run_geomchk(data, size, fuzz::GeomchkRunner::snapshot, options),
                              "the real EXE", false);
    }
    return 0;
}

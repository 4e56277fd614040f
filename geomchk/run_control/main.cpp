// GEOMCHK: the drive-size checker.
#include "common/text_output.h"
#include "geomchk/run_control/run.h"
#include "geomchk/run_state/run_exit.h"

extern "C" void geomchk_main() {
    // Comes first because run writes help, settings and drive lines through it.
    output_open();
    run();
    end_program(EXIT_COMPLETED);
}

// GEOMCHK: the drive-size checker.
#include "common/text_output.h"
#include "geomchk/run_control/run.h"
#include "geomchk/run_state/run_exit.h"
#include "platform/machine.h"

extern "C" void geomchk_main() {
    // First, so that no Ctrl-Break from here on loses what was written.
    set_break_handler(on_ctrl_break);
    output_open();
    run();
    end_program(EXIT_COMPLETED);
}

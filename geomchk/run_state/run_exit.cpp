#include "geomchk/run_state/run_exit.h"

#include "common/text_output.h"
#include "geomchk/run_state/trace.h"
#include "platform/machine.h"

void* heap_alloc_or_exit(uint16_t size) {
    void* block = heap_alloc(size);
    if (block == nullptr) {
        // The program ends here, and the lines it wrote so far belong in the
        // log: hand what the buffer holds to DOS first, as at every end of
        // the program (a redirected report would otherwise lose its last
        // lines and end in the middle of one).
        out_flush();
        fatal_exit(EXIT_HEAP_EXHAUSTED, "Runtime error 203: heap overflow");
    }
    return block;
}

void stop_on_break() {
    commit_output();
    fatal_exit(EXIT_BREAK, "Stopped by Ctrl-Break: the report up to here is written and committed");
}

void on_ctrl_break() {
    if (output_ending()) return;
    stop_on_break();
}

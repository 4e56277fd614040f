#include "geomchk/run_state/trace.h"

#include "common/text_output.h"
#include "geomchk/run_state/settings.h"
#include "platform/machine.h"

namespace {

constexpr uint8_t DOS_COMMIT_FILE = 0x68;

// A trace line goes straight into the output: the prefix, then the
// caller's text as the rest of the line, then the commit.
bool start_trace_line() {
    if (!settings.debug_mode) return false;
    out_str("Debug -> ");
    return true;
}

}  // namespace

void trace(const Text& text) {
    if (!start_trace_line()) return;
    out_line(text);
    commit_output();
}

void trace(const char* text) {
    if (!start_trace_line()) return;
    out_line(text);
    commit_output();
}

void commit_output() {
    out_flush();
    RegisterBlock regs;
    clear_registers(regs);
    set_high_byte(regs.ax, DOS_COMMIT_FILE);
    regs.bx = output_handle();
    regs.flags = preset_flags();
    call_interrupt(0x21, regs);
    // The answer is not looked at: a device handle or an old DOS may refuse
    // the commit, and the report must go on regardless.
}

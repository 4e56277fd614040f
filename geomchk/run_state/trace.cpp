#include "geomchk/run_state/trace.h"

#include "common/text_output.h"
#include "geomchk/run_state/settings.h"
#include "platform/service_call.h"

namespace {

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
    // Static: reached by absolute address, without the address-size
    // prefix of a stack access (and no stack frame at all).
    static RegisterBlock regs;
    regs = service_request(DOS_COMMIT_FILE);
    regs.bx = output_handle();
    service_call(INT_DOS, regs);
    // The answer is not looked at: a device handle or an old DOS may refuse
    // the commit, and the report must go on regardless.
}

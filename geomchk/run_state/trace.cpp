#include "geomchk/run_state/trace.h"

#include "common/text_output.h"
#include "geomchk/run_state/settings.h"
#include "platform/service_call.h"

bool trace_start(const char* label) {
    if (!settings.debug_mode) return false;
    out_str("Debug -> ");
    out_str(label);
    return true;
}

void trace_end() {
    out_newline();
    commit_output();
}

void trace(const char* text) {
    if (trace_start(text)) trace_end();
}

void trace_check(const char* name) {
    if (!trace_start(name)) return;
    out_str(" Check...");
    trace_end();
}

void trace_decimal(const char* label, uint16_t value) {
    if (!trace_start(label)) return;
    out_udec(value);
    trace_end();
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

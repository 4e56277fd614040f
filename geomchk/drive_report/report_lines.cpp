#include "geomchk/drive_report/report_lines.h"

#include "common/byte_checks.h"
#include "common/render.h"
#include "common/text_output.h"
#include "geomchk/run_state/trace.h"

void write_status_error(const char* prefix, const RegisterBlock& regs) {
    out_str(prefix);
    out_hex(high_byte(regs.ax), HEX_DIGITS_PER_BYTE);
    out_line("h");
}

void trace_value(const char* label, const Text& value, const char* suffix) {
    Text line = text_from(label);
    text_append(line, value);
    text_append(line, suffix);
    trace(line);
}

void trace_decimal(const char* label, uint16_t value) { trace_value(label, udec_text(value), ""); }

void out_trimmed(const char* label, const char* field, uint8_t n) {
    out_str(label);
    out_text(trim_field(field, n));
}

/*
 * Writes report text in pieces: the two failure writers finish their line, while the trimmed-field
 * writer leaves it open for the caller to continue or end.
 */
#include "geomchk/drive_report/report_lines.h"

#include "common/byte_checks.h"
#include "common/render.h"
#include "common/text_output.h"
#include "geomchk/bios_disk/transfer_guard.h"

void write_status_error(const char* prefix, const RegisterBlock& regs) {
    out_str(prefix);
    // The status is AH alone, so AX = 0100h prints as 01h.
    out_hex(high_byte(regs.ax), HEX_DIGITS_PER_BYTE);
    out_line("h");
}

void write_no_answer(uint8_t function) {
    out_handler_warning_start(function);
    out_line(" reported success but wrote nothing");
}

void out_trimmed(const char* label, const char* field, uint8_t n) {
    out_str(label);
    out_text(trim_field(field, n));
}

/*
 * Prints the two bus names held in ext_info, each as a labelled line without its padding.
 */
#include "geomchk/drive_report/device_path_report.h"

#include "common/text_output.h"
#include "geomchk/bios_disk/ext_info.h"
#include "geomchk/drive_report/report_lines.h"

void report_device_path() {
    out_line("Device Path Info:");
    out_trimmed("  Host Bus: ", ext_info.host_bus, sizeof(ext_info.host_bus));
    // out_trimmed leaves the line open, so each field needs its own line end.
    out_newline();
    out_trimmed("  Interface Bus: ", ext_info.interface_type, sizeof(ext_info.interface_type));
    out_newline();
}

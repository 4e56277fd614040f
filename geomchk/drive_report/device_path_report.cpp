#include "geomchk/drive_report/device_path_report.h"

#include "common/byte_checks.h"
#include "common/text_output.h"
#include "geomchk/bios_disk/ext_info.h"

void report_device_path() {
    out_line("Device Path Info:");
    out_str("  Host Bus: ");
    out_line(trim_field(ext_info.host_bus, sizeof(ext_info.host_bus)));
    out_str("  Interface Bus: ");
    out_line(trim_field(ext_info.interface_type, sizeof(ext_info.interface_type)));
}

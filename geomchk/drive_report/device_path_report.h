// The device path block of the report: host bus and interface type from
// the device path information that INT 13h AH=48h put in ext_info.
#pragma once

// Writes the device path block. The caller has validated Key, Len and the
// checksum and printed any warnings; the fields are shown as they are.
void report_device_path();

// The geometry and size lines of a drive's report, from ext_info, and the
// Real Size Check that compares them with what the disk really holds.
#pragma once

#include <stdint.h>

// Cylinders, heads and sectors (when Ext_Flags marks them valid), the
// sector size, the column header and the size line of total_sectors;
// with /S then the Real Size Check for `drive`.
void report_size(uint8_t drive);

// One size line for `total` sectors of ext_info's current sector size:
// sectors, bytes, MiB, GiB and TiB in their fixed columns.
void print_size_line(int64_t total);

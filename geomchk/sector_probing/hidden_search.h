// The search for sectors past the reported end of the disk.
#pragma once

#include <stdint.h>

// The drive's real number of sectors: the first LBA at or past the
// reported total that cannot really be read. Returns total_sectors of
// ext_info when it does not search.
int64_t find_real_size(uint8_t drive);
